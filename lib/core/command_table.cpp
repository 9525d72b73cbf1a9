/*
 * Holds the command table and runs a request against it. A name leads through find_command to a
 * CommandSpec, whose argument list run_command uses to read the payload before it calls the
 * installed body and sends the reply. Bodies sit in a separate array of atomics, filled by
 * set_command_body and matched to the specs by position. A command called before its body is
 * installed gets an error reply.
 */
#include "core/command_table.h"

#include <array>
#include <atomic>

namespace tenurist::core {
namespace {

constexpr ArgSpec str(std::string_view key) { return {key, ArgKind::String, false}; }
constexpr ArgSpec flag(std::string_view key) { return {key, ArgKind::Boolean, false}; }
constexpr ArgSpec num(std::string_view key) { return {key, ArgKind::Number, false}; }
constexpr ArgSpec i32(std::string_view key) { return {key, ArgKind::Int32, false}; }
// Wraps one of the helpers above and changes only the last field, so the key and kind stay as
// given.
constexpr ArgSpec optional(ArgSpec spec) { return {spec.key, spec.kind, true}; }

// The specs below keep spans into these arrays, not copies, so the arrays must live as long as the
// table. Commands with the same arguments share one list.
constexpr ArgSpec kReadShp[] = {str("szFilePath"), optional(i32("nEpsg"))};
constexpr ArgSpec kSplitLinePolygon[] = {str("szSplitLine"), str("szMultiPolygon")};
constexpr ArgSpec kMergePolygon[] = {str("szPolygon1"), str("szPolygon2"), optional(num("dTolerance"))};
constexpr ArgSpec kMergeMultiPolygon[] = {str("szPolygon1"), optional(num("dTolerance"))};
constexpr ArgSpec kClipShp[] = {str("szShpFile"), str("szClipPolygon"), optional(flag("bFixInvalid"))};
constexpr ArgSpec kBufferSquare[] = {str("szGeometry"), num("dDistance")};
constexpr ArgSpec kBufferRound[] = {str("szGeometry"), num("dDistance"), i32("nQuadSegs")};
constexpr ArgSpec kPolygonHole[] = {str("szPolygon1"), str("szPolygon2")};
constexpr ArgSpec kHoleLineSquare[] = {str("szPolygon"), str("szLine"), i32("width")};
constexpr ArgSpec kHoleLineRound[] = {str("szPolygon"), str("szLine"), i32("width"), optional(i32("nQuadSegs"))};
constexpr ArgSpec kHoleWithAttributes[] = {str("szBeHoled"), str("szHoler")};
constexpr ArgSpec kJoinPolygon[] = {str("szFilePath"), str("szClipper"), str("szExistsPolygon"), flag("bFixInvalid")};
constexpr ArgSpec kMergeShpFile[] = {str("szSrcFile"), str("szMergeFile"), str("szClipper"),
                                     optional(flag("bFixInvalid")), optional(flag("bSplitMultiPolygon"))};
constexpr ArgSpec kTwoGeometries[] = {str("szGeometry1"), str("szGeometry2")};
constexpr ArgSpec kFillHoldAround[] = {str("szGeometry"), num("dTolerance")};
constexpr ArgSpec kFixOverlapped[] = {str("szGeometries"), flag("bFix"), num("dFixAreaThreshold")};
constexpr ArgSpec kFixBlank[] = {str("szGeometries"), flag("bFix"), num("dFixAreaThreshold"), num("dTolerance")};
constexpr ArgSpec kPubEncrypt[] = {str("szData"), str("szPubkeyFile")};
constexpr ArgSpec kAddProjSearchPath[] = {str("szPath")};
constexpr ArgSpec kUploadFile[] = {str("szObjectName"), str("szFileContent")};
constexpr ArgSpec kDownloadFile[] = {str("szObjectName"), str("szFilePath")};
constexpr ArgSpec kObjectName[] = {str("szObjectName")};
constexpr ArgSpec kGeometry[] = {str("szGeometry")};

// A new command needs a higher kHostCommandCount, since surplus entries do not compile and missing
// ones become empty specs. Its name must also fit the length limits, or find_command will never
// return it; today they run from "read_shp" (8) to "line_split_polygon_with_attributes" (34).
const std::array<CommandSpec, kHostCommandCount> kCommands = {{
    {"read_shp", kReadShp},
    {"line_split_polygon", kSplitLinePolygon},
    {"line_split_polygon_with_attributes", kSplitLinePolygon},
    {"merge_polygon", kMergePolygon},
    {"merge_multi_polygon", kMergeMultiPolygon},
    {"clip_shp", kClipShp},
    {"buffer_square", kBufferSquare},
    {"buffer_round", kBufferRound},
    {"polygon_hole", kPolygonHole},
    {"polygon_hole_line_square", kHoleLineSquare},
    {"polygon_hole_line_round", kHoleLineRound},
    {"polygon_hole_with_attributes", kHoleWithAttributes},
    {"join_polygon", kJoinPolygon},
    {"merge_shp_file", kMergeShpFile},
    {"intersection", kTwoGeometries},
    {"fill_hold_around", kFillHoldAround},
    {"check_and_fix_overlapped", kFixOverlapped},
    {"check_and_fix_blank", kFixBlank},
    {"pub_encrypt", kPubEncrypt},
    {"add_proj_search_path", kAddProjSearchPath},
    {"get_app_version", {}},
    {"get_device_info", {}},
    {"upload_file", kUploadFile},
    {"download_file", kDownloadFile},
    {"delete_file", kObjectName},
    {"difference", kTwoGeometries},
    {"is_valid", kGeometry},
}};

// Slot i belongs to kCommands[i] and is null until a body is installed.
std::array<std::atomic<CommandBody>, kHostCommandCount> g_bodies{};

// Works by pointer distance, so the spec must be the table's own element, as find_command and
// host_commands give it; a copy would yield a meaningless index.
std::size_t index_of(const CommandSpec& spec) { return static_cast<std::size_t>(&spec - kCommands.data()); }

}  // namespace

std::span<const CommandSpec> host_commands() { return kCommands; }

const CommandSpec* find_command(std::string_view name) {
    // Most page calls are plugin commands or other text; the length test turns
    // them away before any comparison.
    if (name.size() < kShortestCommandName || name.size() > kLongestCommandName) return nullptr;
    for (const CommandSpec& spec : kCommands) {
        if (spec.name.size() == name.size() && spec.name == name) return &spec;
    }
    return nullptr;
}

bool set_command_body(std::string_view name, CommandBody body) {
    const CommandSpec* spec = find_command(name);
    if (!spec) return false;
    // Pairs with the acquire load in command_body: a thread that sees the pointer also sees what
    // was written before it was installed. A second call for the same name replaces the body.
    g_bodies[index_of(*spec)].store(body, std::memory_order_release);
    return true;
}

CommandBody command_body(const CommandSpec& spec) {
    return g_bodies[index_of(spec)].load(std::memory_order_acquire);
}

// Goes by the spec alone and does not compare request.name, so the caller must pass the spec that
// belongs to the request.
void run_command(const CommandSpec& spec, CommandRequest& request) {
    const std::string name(spec.name);
    Reply reply;
    try {
        ArgumentsOrError read = read_arguments(spec.name, spec.args, request.payload);
        // Unreadable arguments end the call here, before any body runs.
        if (!read.arguments) {
            // The pointer is loaded once, so the null test and the call use the same body even if
            // another is installed meanwhile.
            reply = failure_reply(failure::kInvalidArgs, std::move(read.error));
        } else if (CommandBody body = command_body(spec)) {
            reply = body(spec.name, *read.arguments);
        } else {
            reply = failure_reply(failure::kFailed, "no body installed for command `" + name + "`");
        }
    } catch (const CommandFailure& failed) {
        reply = failure_reply(failed.code(), failed.message(name));
    } catch (const std::exception& error) {
        reply = failure_reply(failure::kFailed, "command `" + name + "` failed: " + error.what());
    } catch (...) {
        reply = failure_reply(failure::kFailed, "command `" + name + "` failed");
    }
    // The reply channel belongs to the shell; whatever it does must not take the
    // worker thread down with it.
    try {
        // Sent outside the first try, so a throw from the channel cannot be turned into a second
        // reply. An empty function is skipped and the reply dropped.
        if (request.reply) request.reply(std::move(reply));
    } catch (...) {
    }
}

}  // namespace tenurist::core
