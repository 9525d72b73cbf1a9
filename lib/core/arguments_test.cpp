/*
 * Holds the argument reader to its exact results and error texts, using the specs of real commands
 * from the command table. read() looks up a command and passes the payload on, while the last two
 * tests call describe_found and format_float directly. Positions given to text(), int32(), flag()
 * and the like follow the order of the command's specs, so a reordered argument list breaks these
 * tests. Cases sit in tables where only input and expected text differ.
 */
#include "core/arguments.h"

#include <gtest/gtest.h>

#include "core/command_table.h"

namespace tenurist::core {
namespace {

using nlohmann::json;

// Takes a Payload and not JSON text, so that a test picks the form that arrives, bytes included.
ArgumentsOrError read(std::string_view command, const Payload& payload) {
    const CommandSpec* spec = find_command(command);
    EXPECT_NE(spec, nullptr) << command;
    return read_arguments(command, spec->args, payload);
}

struct ErrorCase {
    const char* command;
    const char* payload;  // JSON text
    const char* expected;
};

TEST(ArgumentReading, RefusalsNameTheFirstFailingKeyAndTheReason) {
    // The texts are compared whole, down to backquotes and spaces. An array or a bare string reads
    // like an object without keys, so the key is reported missing, whereas a null for a required
    // key is a wrong type. The integers 2147483648 and -2147483649 lie one step outside the i32
    // range on either side. 8.0 and 1e3 are refused for i32 although they are whole, because JSON
    // parsing stores them as floating point; 1e3 is then shown as 1000.0.
    const ErrorCase cases[] = {
        {"is_valid", "{}", "invalid args `szGeometry` for command `is_valid`: command is_valid missing required key szGeometry"},
        {"is_valid", "[1,2]", "invalid args `szGeometry` for command `is_valid`: command is_valid missing required key szGeometry"},
        {"is_valid", "\"text\"", "invalid args `szGeometry` for command `is_valid`: command is_valid missing required key szGeometry"},
        {"is_valid", "{\"szGeometry\":null}", "invalid args `szGeometry` for command `is_valid`: invalid type: null, expected a borrowed string"},
        {"is_valid", "{\"szGeometry\":true}", "invalid args `szGeometry` for command `is_valid`: invalid type: boolean `true`, expected a borrowed string"},
        {"is_valid", "{\"szGeometry\":5}", "invalid args `szGeometry` for command `is_valid`: invalid type: integer `5`, expected a borrowed string"},
        {"is_valid", "{\"szGeometry\":-7}", "invalid args `szGeometry` for command `is_valid`: invalid type: integer `-7`, expected a borrowed string"},
        {"is_valid", "{\"szGeometry\":[]}", "invalid args `szGeometry` for command `is_valid`: invalid type: sequence, expected a borrowed string"},
        {"is_valid", "{\"szGeometry\":{}}", "invalid args `szGeometry` for command `is_valid`: invalid type: map, expected a borrowed string"},
        {"clip_shp", "{\"szShpFile\":\"a\",\"szClipPolygon\":\"b\",\"bFixInvalid\":\"yes\"}",
         "invalid args `bFixInvalid` for command `clip_shp`: invalid type: string \"yes\", expected a boolean"},
        {"join_polygon", "{\"szFilePath\":\"a\",\"szClipper\":\"b\",\"szExistsPolygon\":\"c\",\"bFixInvalid\":null}",
         "invalid args `bFixInvalid` for command `join_polygon`: invalid type: null, expected a boolean"},
        {"fill_hold_around", "{\"szGeometry\":\"g\",\"dTolerance\":\"0.1\"}",
         "invalid args `dTolerance` for command `fill_hold_around`: invalid type: string \"0.1\", expected f64"},
        {"fill_hold_around", "{\"szGeometry\":\"g\"}",
         "invalid args `dTolerance` for command `fill_hold_around`: command fill_hold_around missing required key dTolerance"},
        {"buffer_round", "{\"szGeometry\":\"g\",\"dDistance\":1,\"nQuadSegs\":8.5}",
         "invalid args `nQuadSegs` for command `buffer_round`: invalid type: floating point `8.5`, expected i32"},
        {"buffer_round", "{\"szGeometry\":\"g\",\"dDistance\":1,\"nQuadSegs\":8.0}",
         "invalid args `nQuadSegs` for command `buffer_round`: invalid type: floating point `8.0`, expected i32"},
        {"buffer_round", "{\"szGeometry\":\"g\",\"dDistance\":1}",
         "invalid args `nQuadSegs` for command `buffer_round`: command buffer_round missing required key nQuadSegs"},
        {"read_shp", "{\"szFilePath\":\"p\",\"nEpsg\":2147483648}",
         "invalid args `nEpsg` for command `read_shp`: invalid value: integer `2147483648`, expected i32"},
        {"read_shp", "{\"szFilePath\":\"p\",\"nEpsg\":-2147483649}",
         "invalid args `nEpsg` for command `read_shp`: invalid value: integer `-2147483649`, expected i32"},
        {"read_shp", "{\"szFilePath\":\"p\",\"nEpsg\":18446744073709551615}",
         "invalid args `nEpsg` for command `read_shp`: invalid value: integer `18446744073709551615`, expected i32"},
        {"read_shp", "{\"szFilePath\":\"p\",\"nEpsg\":\"4326\"}",
         "invalid args `nEpsg` for command `read_shp`: invalid type: string \"4326\", expected i32"},
        {"polygon_hole_line_square", "{\"szPolygon\":\"p\",\"szLine\":\"l\",\"width\":1e3}",
         "invalid args `width` for command `polygon_hole_line_square`: invalid type: floating point `1000.0`, expected i32"},
        // Only the first failing key is reported, even when later ones fail too.
        {"merge_shp_file", "{\"szMergeFile\":5}",
         "invalid args `szSrcFile` for command `merge_shp_file`: command merge_shp_file missing required key szSrcFile"},
        {"merge_polygon", "{\"szPolygon1\":1,\"szPolygon2\":2}",
         "invalid args `szPolygon1` for command `merge_polygon`: invalid type: integer `1`, expected a borrowed string"},
    };
    for (const auto& c : cases) {
        // Parsing here hands the reader ready JSON, so each refusal comes from the key checks and
        // not from the text parser.
        const json payload = json::parse(c.payload);
        const auto result = read(c.command, Payload{payload});
        // EXPECT and not ASSERT, so one wrong row does not hide the rows after it; the payload in
        // the message tells which row it was.
        EXPECT_FALSE(result.arguments) << c.payload;
        EXPECT_EQ(result.error, c.expected) << c.payload;
    }
}

TEST(ArgumentReading, BytesPayloadIsRefusedAtTheFirstKey) {
    // The contents of the bytes do not matter: the first key is refused before anything is looked
    // up.
    const auto result = read("merge_multi_polygon", Payload{Bytes{1, 2, 3}});
    ASSERT_FALSE(result.arguments);
    EXPECT_EQ(result.error,
              "invalid args `szPolygon1` for command `merge_multi_polygon`: command merge_multi_polygon expected a "
              "value for key szPolygon1 but the IPC call used a bytes payload");
    // A command without arguments reads nothing, so any payload is accepted.
    EXPECT_TRUE(read("get_app_version", Payload{Bytes{9}}).arguments);
    // Lookups are driven by the specs, so a key that no spec names is ignored and not refused.
    EXPECT_TRUE(read("get_device_info", Payload{json{{"anything", 1}}}).arguments);
}

TEST(ArgumentReading, OptionalKeysAbsentOrNullHaveNoValueAndExplicitValuesPassUnchanged) {
    auto absent = read("read_shp", Payload{json{{"szFilePath", "/a.shp"}}});
    // ASSERT ends the test here, since reading an empty optional in the next lines would be
    // undefined behaviour.
    ASSERT_TRUE(absent.arguments) << absent.error;
    EXPECT_EQ(absent.arguments->text(0), "/a.shp");
    EXPECT_FALSE(absent.arguments->has(1));
    // The fallback belongs to the caller: the reader only records that there is no value.
    EXPECT_EQ(absent.arguments->int32_or(1, 4236), 4236);

    // A null for this optional key must end up the same as leaving the key out.
    auto null = read("read_shp", Payload{json::parse(R"({"szFilePath":"/a.shp","nEpsg":null})")});
    ASSERT_TRUE(null.arguments) << null.error;
    EXPECT_FALSE(null.arguments->has(1));

    // Zero and the empty string are values, so the fallback 4236 must not replace the 0. The
    // unknown key "extra" is passed over.
    auto zero = read("read_shp", Payload{json::parse(R"({"szFilePath":"","nEpsg":0,"extra":[1]})")});
    ASSERT_TRUE(zero.arguments) << zero.error;
    EXPECT_EQ(zero.arguments->text(0), "");
    EXPECT_EQ(zero.arguments->int32_or(1, 4236), 0);

    // The lowest i32 must be accepted. It is negative, so it is parsed as a signed integer and
    // meets the lower bound of the signed branch.
    auto bounds = read("read_shp", Payload{json::parse(R"({"szFilePath":"x","nEpsg":-2147483648})")});
    ASSERT_TRUE(bounds.arguments) << bounds.error;
    EXPECT_EQ(bounds.arguments->int32(1), INT32_MIN);

    auto flags = read("merge_shp_file",
                      Payload{json::parse(R"({"szSrcFile":"a","szMergeFile":"b","szClipper":"c","bFixInvalid":false})")});
    ASSERT_TRUE(flags.arguments) << flags.error;
    // An explicit false counts as given, while the flag after it was left out and has no value.
    // The empty entry still takes its place in the list, so position 4 can be asked about without
    // an exception.
    EXPECT_TRUE(flags.arguments->has(3));
    EXPECT_FALSE(flags.arguments->flag(3));
    EXPECT_FALSE(flags.arguments->has(4));
}

TEST(ArgumentReading, NumbersAcceptIntegersAsDoubles) {
    // 2 has no decimal point and is parsed as an integer, yet an f64 argument takes it. The
    // reverse does not hold: an i32 argument refuses 2.0.
    auto result = read("check_and_fix_overlapped",
                       Payload{json::parse(R"({"szGeometries":"{}","bFix":true,"dFixAreaThreshold":2})")});
    ASSERT_TRUE(result.arguments) << result.error;
    EXPECT_EQ(result.arguments->number(2), 2.0);
    auto negative = read("check_and_fix_overlapped",
                         Payload{json::parse(R"({"szGeometries":"{}","bFix":true,"dFixAreaThreshold":-1})")});
    ASSERT_TRUE(negative.arguments) << negative.error;
    EXPECT_EQ(negative.arguments->number(2), -1.0);
    auto big = read("fill_hold_around", Payload{json::parse(R"({"szGeometry":"g","dTolerance":18446744073709551615})")});
    ASSERT_TRUE(big.arguments) << big.error;
    // A double cannot hold 2^64 - 1, so the value is rounded to 2^64. The literal on this side
    // rounds the same way, which is why exact equality holds.
    EXPECT_EQ(big.arguments->number(1), 18446744073709551615.0);
}

TEST(ArgumentReading, FoundValuesAreDescribedInTheReadersWording) {
    // One string covers a quote, a newline and a backslash, each of which must come out as a
    // two-character escape inside the outer quotes.
    EXPECT_EQ(describe_found(json("say \"hi\"\n\\")), "string \"say \\\"hi\\\"\\n\\\\\"");
    // A control character without a short escape is written in hex with no leading zeros.
    EXPECT_EQ(describe_found(json(std::string("a\x01"))), "string \"a\\u{1}\"");
    // The three bytes form one UTF-8 character, and all lie at 0x80 or above, so they must come
    // through unescaped.
    EXPECT_EQ(describe_found(json("\xE6\x9E\x97")), "string \"\xE6\x9E\x97\"");
    EXPECT_EQ(describe_found(json(false)), "boolean `false`");
    EXPECT_EQ(describe_found(json(1.5)), "floating point `1.5`");
}

TEST(ArgumentReading, FloatsPrintLikeTheJsonReader) {
    // The pairs sit on both sides of each change of layout. 1e15 is written out with 16 digits
    // before the point while 1e16 switches to an exponent, and 0.0001 stays plain while 1e-7 does
    // not. 1e20 has a single digit and so gets no point, unlike 1.25e20. 0.1 shows that the
    // shortest digits are used, not the longer expansion of the stored double.
    const std::pair<double, const char*> cases[] = {
        {1.5, "1.5"},       {8.0, "8.0"},         {-0.25, "-0.25"},  {0.0, "0.0"},
        {1e15, "1000000000000000.0"}, {1e16, "1e16"}, {1e20, "1e20"}, {1.25e20, "1.25e20"},
        {0.0001, "0.0001"}, {1e-7, "1e-7"},       {123.456, "123.456"}, {0.1, "0.1"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(format_float(value), text) << value;
}

}  // namespace
}  // namespace tenurist::core
