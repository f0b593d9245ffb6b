# Compares two kelmo_pose_dump outputs (the files given as A and B) frame by
# frame: how many bone floats and frames differ, by how much, and how many
# frames differ in their vertex buffers.
#   awk -f compare_dumps.awk A B
function value(b,    sign, exponent, mantissa) {
    sign = b >= 2147483648 ? -1 : 1
    if (b >= 2147483648) b -= 2147483648
    exponent = int(b / 8388608)
    mantissa = b - exponent * 8388608
    if (exponent == 0) return sign * mantissa * 2 ^ -149
    return sign * (1 + mantissa / 8388608) * 2 ^ (exponent - 127)
}
function abs(x) { return x < 0 ? -x : x }
FNR == NR { a[FNR] = $0; next }
{
    frames++
    if ($0 == a[FNR]) next
    split(a[FNR], parts_a, "|"); split($0, parts_b, "|")
    na = split(parts_a[2], bones_a, " "); split(parts_b[2], bones_b, " ")
    for (i = 1; i <= na; i++) {
        bone_floats++
        if (bones_a[i] == bones_b[i]) continue
        bone_diff++
        d = abs(value(bones_a[i]) - value(bones_b[i]))
        if (d > bone_max) bone_max = d
    }
    if (parts_a[3] != parts_b[3]) {
        vertex_frames++
        split(parts_a[3], va, " "); split(parts_b[3], vb, " ")
        if (va[1] != vb[1]) count_frames++
    }
    if (parts_a[2] != parts_b[2]) bone_frames++
}
END {
    printf "frames %d: bone transforms differ in %d (%d floats, largest difference %g); vertex buffers differ in %d (%d of them in vertex count)\n",
        frames, bone_frames, bone_diff, bone_max, vertex_frames, count_frames
}
