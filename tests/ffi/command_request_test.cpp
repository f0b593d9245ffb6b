// The command text format as the host sees it through kelmo_runtime_command:
// the envelope (op, syntax, nesting) with line and column, the fields of
// every op in both forms without position, and the order of the checks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_test_support.hpp"
#include "kelmo_ffi.h"

namespace {

using kelmo_test::run_command;

// Feeds command texts to kelmo_runtime_command and compares each answer, reply or last error, with
// an exact string. A test usually builds a list of cases, often by joining a shared prefix with
// the value under test, and hands it to the fixture, which runs them in order on one instance.
// Messages about the envelope end in a line and column, while messages about the fields of an op
// do not. A text that passes both stages reaches the command itself, so some cases expect a reply
// such as "null" or an error from the command.
struct Case {
    std::string text;
    // Both outcomes share one string, so a case that should succeed fails visibly when the command
    // reports an error, and the other way round.
    std::string message;  // "error: " and the last error, or the reply text
};

// The rig is set up anew for each TEST_F, so what one test queues or changes does not reach the
// next. Cases inside one test do share the instance, and accepted commands among them really run.
class CommandRequest : public kelmo_test::CommandRig {
protected:
    // Runs the cases in list order. EXPECT_EQ rather than ASSERT_EQ lets the rest run after a
    // mismatch, and the command text is printed to show which case failed.
    void expect_all(const std::vector<Case>& cases) {
        for (const Case& c : cases) EXPECT_EQ(run(c.text), c.message) << c.text;
    }
};

// The order of the names is part of the expected message, so an op that is added or moved must be
// changed here in the same place. Every unknown op case appends its position to this text.
const std::string kOps =
    "one of `queue`, `getTrack`, `setTrackOptions`, `getQueue`, `clearQueue`, `events`, `boneChannels`, "
    "`boneTarget`, `constraintMix`, `slotTint`, `slotAttachment`, `remap`, `packAtlas`";

// Returns balanced arrays, so nested(2) is "[[]]" and the text is twice as long as it is deep.
std::string nested(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

TEST_F(CommandRequest, EnvelopeMessagesCarryTheirPosition) {
    expect_all({
        {"", "error: EOF while parsing a value at line 1 column 0"},
        {" \n\t", "error: EOF while parsing a value at line 2 column 1"},
        {"5", "error: invalid type: integer `5`, expected internally tagged enum Request at line 1 column 1"},
        {"\"go\"", "error: invalid type: string \"go\", expected internally tagged enum Request at line 1 column 4"},
        {"null", "error: invalid type: null, expected internally tagged enum Request at line 1 column 4"},
        {" false", "error: invalid type: boolean `false`, expected internally tagged enum Request at line 1 column 6"},
        {"-2.5",
         "error: invalid type: floating point `-2.5`, expected internally tagged enum Request at line 1 column 4"},
        {"x", "error: expected value at line 1 column 1"},
        {"\xEF\xBB\xBF{}", "error: expected value at line 1 column 1"},
        {R"({"track":1})", "error: missing field `op` at line 1 column 11"},
        {"[]", "error: missing field `op` at line 1 column 2"},
        {"{\n\"track\": 1\n}", "error: missing field `op` at line 3 column 1"},
        {R"({"op":"Queue"})", "error: unknown variant `Queue`, expected " + kOps + " at line 1 column 13"},
        {R"(["\u0071ueue2"])", "error: unknown variant `queue2`, expected " + kOps + " at line 1 column 14"},
        {R"({"op":1})", "error: invalid type: integer `1`, expected variant identifier at line 1 column 7"},
        {R"({"op":null})", "error: invalid type: null, expected variant identifier at line 1 column 10"},
        {R"(["op", 1])", "error: unknown variant `op`, expected " + kOps + " at line 1 column 5"},
        {R"([true])", "error: invalid type: boolean `true`, expected variant identifier at line 1 column 5"},
        {R"({"op": ["queue"]})", "error: invalid type: sequence, expected variant identifier at line 1 column 7"},
        {R"([{"op":"queue"}])", "error: invalid type: map, expected variant identifier at line 1 column 1"},
        {R"({"op":"queue","op":"queue"})", "error: duplicate field `op` at line 1 column 18"},
        {R"({"\u006fp":"events","op":1})", "error: duplicate field `op` at line 1 column 24"},
        {R"({"op":)", "error: EOF while parsing a value at line 1 column 6"},
        {R"(["events",)", "error: EOF while parsing a value at line 1 column 10"},
    });
}

TEST_F(CommandRequest, SyntaxMessagesCarryTheirPosition) {
    expect_all({
        {R"(["events", [1)", "error: EOF while parsing a list at line 1 column 13"},
        {R"({"op":"events")", "error: EOF while parsing an object at line 1 column 14"},
        {R"({"op":"events","a":{)", "error: EOF while parsing an object at line 1 column 20"},
        {R"({"op":"eve)", "error: EOF while parsing a string at line 1 column 10"},
        {R"({"op":"events","a":"\u12)", "error: EOF while parsing a string at line 1 column 24"},
        {R"({"op":"events","a":})", "error: expected value at line 1 column 20"},
        {R"({"op":"events","a":nul})", "error: expected ident at line 1 column 23"},
        {R"({"op":"events","a":tru)", "error: EOF while parsing a value at line 1 column 22"},
        {R"({"op" "events"})", "error: expected `:` at line 1 column 7"},
        {R"(["events" 1])", "error: expected `,` or `]` at line 1 column 11"},
        {R"({"op":"events" "a":1})", "error: expected `,` or `}` at line 1 column 16"},
        {R"({"op":"events",1:2})", "error: key must be a string at line 1 column 16"},
        {R"({"op":"events",})", "error: trailing comma at line 1 column 16"},
        {R"(["events",1,])", "error: trailing comma at line 1 column 13"},
        {R"({"op":"events","a":01})", "error: invalid number at line 1 column 21"},
        {R"({"op":"events","a":-x})", "error: invalid number at line 1 column 21"},
        {R"({"op":"events","a":1.})", "error: invalid number at line 1 column 22"},
        {R"({"op":"events","a":1e+})", "error: invalid number at line 1 column 23"},
        {R"({"op":"events","a":1e400})", "error: number out of range at line 1 column 24"},
        {R"({"op":"events","a":"\q"})", "error: invalid escape at line 1 column 22"},
        {R"({"op":"events","a":"\u12G4"})", "error: invalid escape at line 1 column 26"},
        {R"({"op":"events","a":"\udc00"})", "error: lone leading surrogate in hex escape at line 1 column 26"},
        {R"({"op":"events","a":"\ud800\u0041"})", "error: lone leading surrogate in hex escape at line 1 column 32"},
        {R"({"op":"events","a":"\ud800x"})", "error: unexpected end of hex escape at line 1 column 27"},
        {"{\"op\":\"events\",\"a\":\"ok\xC3\"}", "error: invalid unicode code point at line 1 column 23"},
        {"{\"op\":\"events\",\"\xFF\":1}", "error: invalid unicode code point at line 1 column 17"},
        {"{\"op\":\"ev\xE2\x82\"}", "error: invalid unicode code point at line 1 column 10"},
        {"{\"op\":\"events\",\"a\":\"\tx\"}",
         "error: control character (\\u0000-\\u001F) found while parsing a string at line 1 column 21"},
        {"{\"op\":\"events\",\"a\":\"\nx\"}",
         "error: control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
        {R"({"op":"events"}x)", "error: trailing characters at line 1 column 16"},
        {"{\"op\":\"events\"}\n\n  ]", "error: trailing characters at line 3 column 3"},
    });
}

TEST_F(CommandRequest, NestingAllowsOneHundredTwentySevenLevels) {
    // The request's own brace is the first level.
    const std::string head = R"({"op":"events","a":)";
    // The outer brace plus 126 arrays makes 127 levels, the deepest text accepted. The reply is an
    // empty list because no event has fired on this fresh instance.
    EXPECT_EQ(run(head + nested(126) + "}"), "[]");
    // One array more makes 128 levels. The prefix is 19 bytes long, so the bracket that goes too
    // deep is byte 19 + 127 = 146.
    EXPECT_EQ(run(head + nested(127) + "}"), "error: recursion limit exceeded at line 1 column 146");
    // Objects and arrays count alike: the outer brace, the array and the inner object are three
    // levels, and 124 more reach 127.
    EXPECT_EQ(run(R"({"op":"events","a":[{"b":)" + nested(124) + "}]}"), "[]");
    // Here the prefix has 25 bytes, and the 125th bracket after it opens level 128 at column 25 +
    // 125 = 150.
    EXPECT_EQ(run(R"({"op":"events","a":[{"b":)" + nested(125) + "}]}"),
              "error: recursion limit exceeded at line 1 column 150");
    // In the array form the values are kept too, so they count the same way.
    EXPECT_EQ(run(R"(["events",)" + nested(126) + "]"), "error: invalid length 1, expected 0 elements in sequence");
    // The prefix is 10 bytes and its bracket is level one, so the 127th nested bracket opens level
    // 128 at column 137. With 126 the nesting passes, and the complaint is about the number of
    // elements instead.
    EXPECT_EQ(run(R"(["events",)" + nested(127) + "]"), "error: recursion limit exceeded at line 1 column 137");
}

// Members are checked in the order written, and the first bad one decides: a null track fails on
// its type before the second track is seen as a duplicate. An explicit null still counts as given,
// so a repeated attachment is a duplicate. Missing fields are looked for last, in the record's own
// order: a queue with only delay, mix and alpha lacks three fields, and `track` is named.
TEST_F(CommandRequest, FieldMessagesHaveNoPosition) {
    expect_all({
        {R"({"op":"getTrack"})", "error: missing field `track`"},
        {R"({"op":"getTrack","track":1,"x":0})", "error: unknown field `x`, expected `track`"},
        {R"({"op":"getTrack","x":0,"track":-1})", "error: unknown field `x`, expected `track`"},
        {R"({"op":"getTrack","\u0078\u00e9":0})", "error: unknown field `xé`, expected `track`"},
        {R"({"op":"getTrack","track":1,"track":2})", "error: duplicate field `track`"},
        {R"({"op":"getTrack","track":null,"track":"x"})", "error: invalid type: null, expected usize"},
        {R"({"op":"slotAttachment","slot":0,"attachment":null,"attachment":"x"})",
         "error: duplicate field `attachment`"},
        {R"({"op":"queue","track":0,"animation":0,"looping":true,"alpha":1,"mix":0})", "error: missing field `delay`"},
        {R"({"op":"queue","delay":0,"mix":0,"alpha":1})", "error: missing field `track`"},
    });
}

// Each text also lacks required fields, which shows that an unknown key is reported before a
// missing one. The wording depends on the number of keys: one stands alone, two are joined by
// "or", and three or more follow "one of". The last case shows that the nested options have a key
// list of their own.
TEST_F(CommandRequest, UnknownFieldsListTheKeysOfTheirRecord) {
    expect_all({
        {R"({"op":"queue","z":0})",
         "error: unknown field `z`, expected one of `track`, `animation`, `looping`, `alpha`, `mix`, `delay`"},
        {R"({"op":"getTrack","z":0})", "error: unknown field `z`, expected `track`"},
        {R"({"op":"setTrackOptions","z":0})", "error: unknown field `z`, expected `track` or `options`"},
        {R"({"op":"getQueue","z":0})", "error: unknown field `z`, expected `track`"},
        {R"({"op":"clearQueue","z":0})", "error: unknown field `z`, expected `track`"},
        {R"({"op":"boneChannels","z":0})", "error: unknown field `z`, expected one of `bone`, `scale`, `shear`"},
        {R"({"op":"boneTarget","z":0})", "error: unknown field `z`, expected one of `bone`, `position`, `rotation`"},
        {R"({"op":"constraintMix","z":0})", "error: unknown field `z`, expected `constraint` or `mix`"},
        {R"({"op":"slotTint","z":0})", "error: unknown field `z`, expected `slot` or `color`"},
        {R"({"op":"slotAttachment","z":0})", "error: unknown field `z`, expected `slot` or `attachment`"},
        {R"({"op":"remap","z":0})",
         "error: unknown field `z`, expected one of `slot`, `attachment`, `page`, `uv`, `sourceUv`"},
        {R"({"op":"packAtlas","z":0})",
         "error: unknown field `z`, expected one of `page`, `maxSize`, `padding`, `parts`"},
        {R"({"op":"setTrackOptions","track":0,"options":{"loop":true}})",
         "error: unknown field `loop`, expected one of `speed`, `alpha`, `start`, `end`, `time`, `looping`"},
    });
}

// Lengths count the elements after the op, so ["queue",1,0,true] has length 3 where 6 are needed.
// Too few and too many give different wordings, and a bad element wins over a surplus one, as in
// ["getTrack",-1,2]. Optional fields may not be left out here; they are written as null. The run()
// call inside the list executes while the list is built, before any of its cases.
TEST_F(CommandRequest, ArrayFormNeedsEveryElement) {
    expect_all({
        {R"(["getTrack",0])", run(R"({"op":"getTrack","track":0})")},
        {R"(["queue"])", "error: invalid length 0, expected struct variant Request::Queue with 6 elements"},
        {R"(["getTrack"])", "error: invalid length 0, expected struct variant Request::GetTrack with 1 element"},
        {R"(["setTrackOptions"])",
         "error: invalid length 0, expected struct variant Request::SetTrackOptions with 2 elements"},
        {R"(["getQueue"])", "error: invalid length 0, expected struct variant Request::GetQueue with 1 element"},
        {R"(["clearQueue"])", "error: invalid length 0, expected struct variant Request::ClearQueue with 1 element"},
        {R"(["boneChannels"])",
         "error: invalid length 0, expected struct variant Request::BoneChannels with 3 elements"},
        {R"(["boneTarget"])", "error: invalid length 0, expected struct variant Request::BoneTarget with 3 elements"},
        {R"(["constraintMix"])",
         "error: invalid length 0, expected struct variant Request::ConstraintMix with 2 elements"},
        {R"(["slotTint"])", "error: invalid length 0, expected struct variant Request::SlotTint with 2 elements"},
        {R"(["slotAttachment"])",
         "error: invalid length 0, expected struct variant Request::SlotAttachment with 2 elements"},
        {R"(["remap"])", "error: invalid length 0, expected struct variant Request::Remap with 5 elements"},
        {R"(["packAtlas"])", "error: invalid length 0, expected struct variant Request::PackAtlas with 4 elements"},
        {R"(["queue",1,0,true])", "error: invalid length 3, expected struct variant Request::Queue with 6 elements"},
        {R"(["boneChannels","arm",[1,1]])",
         "error: invalid length 2, expected struct variant Request::BoneChannels with 3 elements"},
        {R"(["getTrack",1,2])", "error: invalid length 2, expected 1 element in sequence"},
        {R"(["slotTint",0,null,null,null])", "error: invalid length 4, expected 2 elements in sequence"},
        {R"(["getTrack",-1,2])", "error: invalid value: integer `-1`, expected usize"},
        {R"(["events"])", "[]"},
        {R"(["events",0])", "error: invalid length 1, expected 0 elements in sequence"},
        {R"(["events",0,{}])", "error: invalid length 2, expected 0 elements in sequence"},
        {R"({"op":"events","track":3,"track":"x","op2":[{}]})", "[]"},
        {R"(["slotAttachment",0,null])", "null"},
    });
}

// Integers must be written without a point or exponent: 1e2 is read as the float 100.0 and
// refused, and so is -0. The largest accepted track, 18446744073709551615, is 2^64 - 1, which
// needs a 64-bit usize; one more no longer fits an integer and becomes a float.
TEST_F(CommandRequest, ScalarValueRules) {
    // The value under test comes last in all four prefixes, so the fields before it have already
    // been accepted when it is read. Each case adds the value and the closing brace.
    const std::string track = R"({"op":"getTrack","track":)";
    // No attachment of the rig is called "nothing", so a page that passes the field checks ends in
    // the command's own lookup error. That is how 4294967295, the largest u32, shows that it was
    // accepted.
    const std::string page = R"({"op":"remap","slot":0,"attachment":"nothing","page":)";
    // 1e39 lies beyond the largest finite f32, about 3.4e38, but it passes as a number here. The
    // refusal comes from the command's check of its mix parameters, not from the field pass.
    const std::string alpha = R"({"op":"queue","track":1,"animation":0,"looping":false,"mix":0,"delay":5,"alpha":)";
    const std::string looping = R"({"op":"queue","track":1,"animation":0,"alpha":1,"mix":0,"delay":5,"looping":)";
    expect_all({
        {track + "18446744073709551615}", "null"},
        {track + "-1}", "error: invalid value: integer `-1`, expected usize"},
        {track + "-9223372036854775808}", "error: invalid value: integer `-9223372036854775808`, expected usize"},
        {track + "1.0}", "error: invalid type: floating point `1.0`, expected usize"},
        {track + "1e2}", "error: invalid type: floating point `100.0`, expected usize"},
        {track + "-0}", "error: invalid type: floating point `-0.0`, expected usize"},
        {track + "18446744073709551616}",
         "error: invalid type: floating point `1.8446744073709552e+19`, expected usize"},
        {track + "1e16}", "error: invalid type: floating point `1e+16`, expected usize"},
        {track + "0.00000015}", "error: invalid type: floating point `1.5e-7`, expected usize"},
        {track + "5e-324}", "error: invalid type: floating point `5e-324`, expected usize"},
        {track + "0.00001}", "error: invalid type: floating point `0.00001`, expected usize"},
        {track + "null}", "error: invalid type: null, expected usize"},
        {track + "true}", "error: invalid type: boolean `true`, expected usize"},
        {track + "\"1\"}", "error: invalid type: string \"1\", expected usize"},
        {track + R"("q\"\\\/\t\n\r\u0000\u0001\u007f\u0085é"})",
         "error: invalid type: string \"q\\\"\\\\/\\t\\n\\r\\0\\u{1}\\u{7f}\\u{85}é\", expected usize"},
        {track + "[1]}", "error: invalid type: sequence, expected usize"},
        {track + "{}}", "error: invalid type: map, expected usize"},
        {page + "4294967296}", "error: invalid value: integer `4294967296`, expected u32"},
        {page + "-1}", "error: invalid value: integer `-1`, expected u32"},
        {page + "1.5}", "error: invalid type: floating point `1.5`, expected u32"},
        {page + "4294967295}", "error: 当前装扮中找不到指定的模板附件"},
        {alpha + "\"1\"}", "error: invalid type: string \"1\", expected f32"},
        {alpha + "1e39}", "error: 队列动作或混合参数无效"},
        {alpha + "-1e39}", "error: 队列动作或混合参数无效"},
        {looping + "1}", "error: invalid type: integer `1`, expected a boolean"},
        {looping + "null}", "error: invalid type: null, expected a boolean"},
        {R"({"op":"remap","slot":0,"attachment":5})", "error: invalid type: integer `5`, expected a string"},
        {R"({"op":"slotAttachment","slot":0,"attachment":false})",
         "error: invalid type: boolean `false`, expected a string"},
    });
}

// A short array is measured against "an array of length 4" and a long one against "4 elements in
// sequence", so the two wordings must not be merged. Elements are checked as they are read:
// [1,"a"] fails on the string, although it is too short as well. A null color is accepted because
// the field is optional.
TEST_F(CommandRequest, PairsAndQuads) {
    const std::string color = R"({"op":"slotTint","slot":0,"color":)";
    const std::string scale = R"({"op":"boneChannels","bone":0,"scale":)";
    expect_all({
        {color + "[1,1,1]}", "error: invalid length 3, expected an array of length 4"},
        {color + "[]}", "error: invalid length 0, expected an array of length 4"},
        {color + "[1,1,1,1,1]}", "error: invalid length 5, expected 4 elements in sequence"},
        {color + "{}}", "error: invalid type: map, expected an array of length 4"},
        {color + "1}", "error: invalid type: integer `1`, expected an array of length 4"},
        {color + "[1,\"a\"]}", "error: invalid type: string \"a\", expected f32"},
        {color + "null}", "null"},
        {scale + "[1]}", "error: invalid length 1, expected an array of length 2"},
        {scale + "[1,2,3]}", "error: invalid length 3, expected 2 elements in sequence"},
        {scale + "\"x\"}", "error: invalid type: string \"x\", expected an array of length 2"},
        {R"({"op":"boneTarget","bone":0,"position":[true,1]})", "error: invalid type: boolean `true`, expected f32"},
    });
}

// A number is an index and a string is a name, with no conversion between them. The rig has
// animations 0 to 2, so 3 is out of bounds, while "3" is searched for as a name and not found. The
// two accepted cases really queue an animation on track 1.
TEST_F(CommandRequest, IdsAreIndicesOrNames) {
    const std::string queue = R"({"op":"queue","track":1,"looping":false,"alpha":1,"mix":0,"delay":9,"animation":)";
    // Anything that is neither a non-negative integer nor a string gets this one message, without
    // the detail a plain usize field gives. That includes -0, since it is read as a float.
    const std::string no_id = "error: data did not match any variant of untagged enum Id";
    expect_all({
        {queue + "-1}", no_id},
        {queue + "1.5}", no_id},
        {queue + "true}", no_id},
        {queue + "null}", no_id},
        {queue + "[0]}", no_id},
        {queue + "{}}", no_id},
        {queue + "3}", "error: 索引越界：3"},
        {queue + "\"3\"}", "error: 找不到：3"},
        {queue + "2}", "null"},
        {queue + "\"walk\"}", "null"},
        {R"({"op":"slotTint","slot":-0})", no_id},
    });
}

// In the object form an optional field may be absent or null with the same reply. Whether a field
// is optional depends on the op: slotAttachment can do without `attachment`, but remap requires
// it.
TEST_F(CommandRequest, OptionalFields) {
    expect_all({
        {R"({"op":"slotAttachment","slot":"hat"})", "null"},
        {R"({"op":"slotAttachment","slot":"hat","attachment":null})", "null"},
        {R"({"op":"boneTarget","bone":"arm","position":null,"rotation":null})", "null"},
        {R"({"op":"remap","slot":"hat","attachment":"hat","page":null,"uv":null,"sourceUv":null})", "null"},
        {R"({"op":"remap","slot":"hat","page":3})", "error: missing field `attachment`"},
    });
}

// The options themselves must be given and must not be null, although every field within them may
// be. The array form takes all six in the order speed, alpha, start, end, time, looping, so
// [1,1,0,10,0,true] sets start to 0 and end to 10, the length of the animation "rest". An empty
// object is valid, but an empty array is not.
TEST_F(CommandRequest, TrackOptionsInBothForms) {
    const std::string head = R"({"op":"setTrackOptions","track":0,"options":)";
    expect_all({
        {R"({"op":"setTrackOptions","track":0})", "error: missing field `options`"},
        {head + "null}", "error: invalid type: null, expected struct TrackOptions"},
        {head + "5}", "error: invalid type: integer `5`, expected struct TrackOptions"},
        {head + "\"fast\"}", "error: invalid type: string \"fast\", expected struct TrackOptions"},
        {head + "{}}", "null"},
        {head + "{\"speed\":null,\"looping\":null}}", "null"},
        {head + "{\"speed\":1,\"speed\":2}}", "error: duplicate field `speed`"},
        {head + "{\"looping\":0}}", "error: invalid type: integer `0`, expected a boolean"},
        {head + "[1,1,0,10,0,true]}", "null"},
        {head + "[null,null,null,null,null,null]}", "null"},
        {head + "[2]}", "error: invalid length 1, expected struct TrackOptions with 6 elements"},
        {head + "[]}", "error: invalid length 0, expected struct TrackOptions with 6 elements"},
        {head + "[1,1,0,10,0,true,0]}", "error: invalid length 7, expected 6 elements in sequence"},
        {R"(["setTrackOptions",0,{"speed":"x"}])", "error: invalid type: string \"x\", expected f32"},
    });
}

// The array form of a part is slot, attachment, width, height and sourceUv, in that order. Unlike
// the command's own fields, a part tolerates unknown keys, but a known key given twice is still an
// error.
TEST_F(CommandRequest, PartsInBothForms) {
    // No pixels are passed with these commands. A well-formed 1 x 1 part would need 4 RGBA bytes,
    // so the byte count error is the sign that all fields were accepted.
    const std::string head = R"({"op":"packAtlas","page":9,"maxSize":64,"padding":0,"parts":)";
    expect_all({
        {head + "{}}", "error: invalid type: map, expected a sequence"},
        {head + "null}", "error: invalid type: null, expected a sequence"},
        {head + "[5]}", "error: invalid type: integer `5`, expected struct Part"},
        {head + "[null]}", "error: invalid type: null, expected struct Part"},
        {head + "[[\"hat\",\"hat\",4]]}", "error: invalid length 3, expected struct Part with 5 elements"},
        {head + "[[\"hat\",\"hat\",4,4,null,0]]}", "error: invalid length 6, expected 5 elements in sequence"},
        {head + "[[\"hat\",\"hat\",-4,4,null]]}", "error: invalid value: integer `-4`, expected usize"},
        {head + "[{\"width\":1}]}", "error: missing field `slot`"},
        {head + "[{\"slot\":0,\"attachment\":\"hat\",\"width\":1}]}", "error: missing field `height`"},
        {head + "[{\"slot\":0,\"slot\":1}]}", "error: duplicate field `slot`"},
        {head + "[{\"slot\":0,\"attachment\":\"hat\",\"width\":1,\"height\":1,\"sourceUv\":[0,0,1]}]}",
         "error: invalid length 3, expected an array of length 4"},
        // Keys a part does not know are skipped, however often they come.
        {head +
             "[{\"name\":1,\"slot\":0,\"name\":[],\"attachment\":\"hat\",\"width\":1,\"height\":1,\"sourceUv\":null}]}",
         "error: 图块 RGBA 字节数与尺寸不符"},
        {head + "[[\"hat\",\"hat\",1,1,null]]}", "error: 图块 RGBA 字节数与尺寸不符"},
        {R"({"op":"packAtlas","page":9,"maxSize":64,"padding":0})", "error: missing field `parts`"},
        {R"({"op":"packAtlas","page":9,"maxSize":64.0,"padding":0,"parts":[]})",
         "error: invalid type: floating point `64.0`, expected usize"},
    });
}

// The stages run in this order: the op, the syntax of the remaining members, the fields, and last
// the check for trailing characters. A later stage is reached only when the earlier ones found
// nothing. Slot names are not looked up during the field pass, so "none", which the rig does not
// have, never shows up here, even when it stands before the bad color.
TEST_F(CommandRequest, OrderOfChecks) {
    expect_all({
        // A syntax error anywhere wins over field errors.
        {R"({"op":"getTrack","track":1,})", "error: trailing comma at line 1 column 28"},
        {R"({"op":"getTrack","x":0,"y":[})", "error: expected value at line 1 column 29"},
        // An error in the op wins over a syntax error after it.
        {R"({"op":"Queue",,})", "error: unknown variant `Queue`, expected " + kOps + " at line 1 column 13"},
        // The field pass runs before the check for trailing characters.
        {R"({"op":"getTrack"}x)", "error: missing field `track`"},
        {R"({"op":"getTrack","track":0} )", run(R"({"op":"getTrack","track":0})")},
        // The op may stand anywhere among the members.
        {R"({"track":0,"op":"getTrack"})", run(R"({"op":"getTrack","track":0})")},
        // Members are taken in order, each completely.
        {R"({"op":"slotTint","color":[2],"slot":"none"})", "error: invalid length 1, expected an array of length 4"},
        {R"({"op":"slotTint","slot":"none","color":[2]})", "error: invalid length 1, expected an array of length 4"},
        {R"({"op":"getTrack","track":0,"track":-1})", "error: duplicate field `track`"},
    });
}

TEST_F(CommandRequest, TheTextEndsAtItsFirstNul) {
    // The length must be given, because a string built from the literal alone would stop at the
    // NUL. It is 15 bytes of command, the NUL and 7 bytes of "garbage", 23 in all.
    const std::string text("{\"op\":\"events\"}\0garbage", 23);
    EXPECT_EQ(run_command(instance, skeleton, text), "[]");
    // The brace after the NUL is not seen, so the object stays open and ends at byte 14.
    EXPECT_EQ(run(std::string("{\"op\":\"events\"", 14) + '\0' + "}"),
              "error: EOF while parsing an object at line 1 column 14");
    // Whitespace after the closing brace is not a trailing character, and carriage returns count
    // as whitespace.
    EXPECT_EQ(run("{\"op\":\"events\"}\r\n\t "), "[]");
}

}  // namespace
