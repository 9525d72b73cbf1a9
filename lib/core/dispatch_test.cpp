/*
 * Sends commands through dispatch_command to real worker threads and checks the replies exactly,
 * down to the error text and code. A test installs a body with set_command_body, then `call` turns
 * the reply callback into a future and blocks the test thread until a worker has answered. An
 * unknown name makes dispatch_command return false; bad arguments and failing bodies come back as
 * replies with ok set to false. The rendezvous body and its two atomics serve the one test that
 * needs two calls running at once.
 */
#include <chrono>
#include <future>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "core/command.h"
#include "core/command_table.h"
#include "core/task_pool.h"

namespace tenurist::core {
namespace {

using nlohmann::json;

// Sends one call through the dispatcher and waits for its single reply. The
// wait is bounded only so that a lost reply fails the test instead of hanging it.
std::optional<Reply> call(std::string name, Payload payload, int* reply_count = nullptr) {
    // std::promise can only be moved, so it is held through a shared_ptr to keep the lambda below
    // copyable. The callback and this function then share ownership of it.
    auto promise = std::make_shared<std::promise<Reply>>();
    auto future = promise->get_future();
    CommandRequest request{std::move(name), std::move(payload), [promise, reply_count](Reply reply) {
                               // Counted before set_value, because get() returns only after
                               // set_value and so the caller reads the finished count. A second
                               // reply would raise the count again and make set_value throw.
                               if (reply_count) ++*reply_count;
                               promise->set_value(std::move(reply));
                           }};
    // An empty optional means the name was not found, so the callers assert on the optional before
    // they read the reply.
    if (!dispatch_command(std::move(request))) return std::nullopt;
    EXPECT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    return future.get();
}

// Test bodies: echo the geometry back, or fail in the ways real bodies can.
Reply echo_body(std::string_view, const Arguments& args) { return success_reply(args.text(0)); }
// The reply puts the command name between the two texts: "native library unavailable for command
// `difference`: no such file".
Reply failing_body(std::string_view, const Arguments&) { throw CommandFailure(failure::kNativeUnavailable, "native library unavailable", "no such file"); }
// Stands for an exception that is not a CommandFailure; its what() text ends up behind "command
// `intersection` failed: ".
Reply throwing_body(std::string_view, const Arguments&) { throw std::out_of_range("index 3"); }

// Number of rendezvous bodies running at this moment; it falls again when one leaves.
std::atomic<int> g_inside{0};
// Highest value g_inside has reached. It only rises, so a body that is still waiting sees the 2
// even if the other body has already left.
std::atomic<int> g_peak{0};
// Holds the worker until a second call is inside too, so two calls are in flight at once.
Reply rendezvous_body(std::string_view, const Arguments& args) {
    const int now = ++g_inside;
    int peak = g_peak.load();
    // Raises g_peak to `now` without overwriting a larger value. A failed exchange reloads `peak`:
    // if this thread has 1 and the other has already stored 2, the condition 1 > 2 ends the loop.
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
    // A call that stays alone gives up after 10 seconds, inside the 20 seconds `call` waits. It
    // still replies, and the peak of 1 is what fails the test.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (g_peak.load() < 2 && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
    --g_inside;
    return success_reply(args.text(0));
}

TEST(Dispatch, EveryHostCommandIsFoundAndNothingElse) {
    const std::set<std::string_view> expected = {
        "read_shp", "line_split_polygon", "line_split_polygon_with_attributes", "merge_polygon",
        "merge_multi_polygon", "clip_shp", "buffer_square", "buffer_round", "polygon_hole",
        "polygon_hole_line_square", "polygon_hole_line_round", "polygon_hole_with_attributes", "join_polygon",
        "merge_shp_file", "intersection", "fill_hold_around", "check_and_fix_overlapped", "check_and_fix_blank",
        "pub_encrypt", "add_proj_search_path", "get_app_version", "get_device_info", "upload_file",
        "download_file", "delete_file", "difference", "is_valid"};
    // The set drops duplicates, so 27 here proves that no name was typed twice. With the table the
    // same size and every name found below, there is no room for an unexpected command.
    ASSERT_EQ(expected.size(), 27u);
    ASSERT_EQ(host_commands().size(), 27u);
    for (const auto name : expected) {
        const CommandSpec* spec = find_command(name);
        ASSERT_NE(spec, nullptr) << name;
        EXPECT_EQ(spec->name, name);
    }
}

// The command names run from 8 to 34 bytes, so the 7-byte and 35-byte names fall just outside that
// range. The others differ by case, a blank, an added letter or a plugin prefix.
TEST(Dispatch, NearMissNamesAreNotFoundAndStartNoTask) {
    const char* names[] = {
        "is_vali",                               // 7 bytes
        "line_split_polygon_with_attributesX",   // 35 bytes
        "READ_SHP", "Is_valid", "is_valid ", " is_valid", "join_polygons", "merge_shp_files",
        "plugin:fs|read_file", "",
    };
    int replies = 0;
    for (const char* name : names) {
        CommandRequest request{name, json::object(), [&replies](Reply) { ++replies; }};
        EXPECT_FALSE(dispatch_command(std::move(request))) << name;
    }
    // The explicit length 9 keeps the NUL byte after the 8 letters, which a C string comparison
    // would overlook. The null callback is never called, since dispatch_command returns before it
    // posts a task.
    EXPECT_FALSE(dispatch_command(CommandRequest{std::string("is_valid\0", 9), json::object(), nullptr}));
    // No waiting and no atomic are needed here: a refused request never reaches a worker that
    // could touch the counter.
    EXPECT_EQ(replies, 0);
    EXPECT_EQ(not_found_text("join_polygons"), "Command join_polygons not found");
}

TEST(Dispatch, ArgumentErrorsAndBodyFailuresAnswerOnceWithAnError) {
    ASSERT_TRUE(set_command_body("is_valid", &echo_body));
    ASSERT_TRUE(set_command_body("difference", &failing_body));
    ASSERT_TRUE(set_command_body("intersection", &throwing_body));
    // The trailing blank makes this an unknown name, which set_command_body reports by returning
    // false.
    EXPECT_FALSE(set_command_body("is_valid ", &echo_body));

    int count = 0;
    auto ok = call("is_valid", json{{"szGeometry", "{\"type\":\"Point\"}"}}, &count);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(ok->ok);
    // The reply is JSON text, so the echoed argument comes back as a quoted string with its inner
    // quotes escaped.
    EXPECT_EQ(ok->json, "\"{\\\"type\\\":\\\"Point\\\"}\"");
    EXPECT_EQ(count, 1);

    // The name is known, so dispatch succeeds; the missing key is reported later through the
    // reply.
    auto bad_args = call("is_valid", json::object());
    ASSERT_TRUE(bad_args);
    EXPECT_FALSE(bad_args->ok);
    EXPECT_EQ(bad_args->json,
              "invalid args `szGeometry` for command `is_valid`: command is_valid missing required key szGeometry");
    EXPECT_EQ(bad_args->code, "invalid_args");

    auto failed = call("difference", json{{"szGeometry1", "a"}, {"szGeometry2", "b"}});
    ASSERT_TRUE(failed);
    EXPECT_FALSE(failed->ok);
    EXPECT_EQ(failed->json, "native library unavailable for command `difference`: no such file");
    EXPECT_EQ(failed->code, "native_unavailable");

    auto thrown = call("intersection", json{{"szGeometry1", "a"}, {"szGeometry2", "b"}});
    ASSERT_TRUE(thrown);
    EXPECT_FALSE(thrown->ok);
    EXPECT_EQ(thrown->json, "command `intersection` failed: index 3");
    EXPECT_EQ(thrown->code, "failed");

    // A command whose body was never installed still answers.
    auto missing = call("buffer_square", json{{"szGeometry", "g"}, {"dDistance", 1}});
    // Relies on no test in this program installing a body for buffer_square.
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->ok);
    EXPECT_EQ(missing->json, "no body installed for command `buffer_square`");
}

TEST(Dispatch, ConcurrentCallsEachGetTheirOwnReply) {
    ASSERT_GE(TaskPool::shared().thread_count(), 1u);
    // With a single worker the first body would occupy it while waiting for a second that cannot
    // start.
    if (TaskPool::shared().max_threads() < 2) GTEST_SKIP() << "needs two workers";
    ASSERT_TRUE(set_command_body("polygon_hole", &rendezvous_body));
    // `call` blocks until its reply arrives, so each call needs a thread of its own for both to be
    // in flight.
    auto first = std::async(std::launch::async,
                            [] { return call("polygon_hole", json{{"szPolygon1", "first"}, {"szPolygon2", ""}}); });
    auto second = std::async(std::launch::async,
                             [] { return call("polygon_hole", json{{"szPolygon1", "second"}, {"szPolygon2", ""}}); });
    const auto a = first.get();
    const auto b = second.get();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->json, "\"first\"");
    EXPECT_EQ(b->json, "\"second\"");
    EXPECT_EQ(g_peak.load(), 2) << "the two calls did not run at the same time";
}

TEST(Dispatch, ArgumentTextIsParsedOnTheWorkerNotByTheCaller) {
    ASSERT_TRUE(set_command_body("is_valid", &echo_body));
    const std::string geometry(4 << 20, 'x');  // a shapefile's worth of GeoJSON
    const std::string text = R"({"szGeometry":")" + geometry + "\"}";
    // `call` hands back only the reply, so this test builds its own promise to carry the id of the
    // replying thread as well.
    auto promise = std::make_shared<std::promise<std::pair<Reply, std::thread::id>>>();
    auto future = promise->get_future();
    ASSERT_TRUE(dispatch_command(CommandRequest{"is_valid", JsonText{text}, [promise](Reply reply) {
                                                    promise->set_value({std::move(reply), std::this_thread::get_id()});
                                                }}));
    ASSERT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    const auto [reply, thread] = future.get();
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.json, "\"" + geometry + "\"");
    // Shows that the reply was made on another thread than the one that dispatched the call.
    EXPECT_NE(thread, std::this_thread::get_id());

    // The text stops after the colon. Dispatch still accepts it, because only the name is checked
    // before the task is posted.
    auto malformed = call("is_valid", JsonText{"{\"szGeometry\":"});
    ASSERT_TRUE(malformed);
    EXPECT_EQ(malformed->json, "invalid JSON arguments for command is_valid: malformed JSON");
    EXPECT_EQ(malformed->code, "invalid_args");
}

TEST(Dispatch, AReplyChannelThatThrowsDoesNotStopThePool) {
    ASSERT_TRUE(set_command_body("is_valid", &echo_body));
    // The callback throws on the worker thread, where an exception that escaped would end the
    // process. The later call must still be answered.
    ASSERT_TRUE(dispatch_command(CommandRequest{"is_valid", json{{"szGeometry", "x"}},
                                                [](Reply) { throw std::runtime_error("window gone"); }}));
    auto after = call("is_valid", json{{"szGeometry", "y"}});
    ASSERT_TRUE(after);
    EXPECT_EQ(after->json, "\"y\"");
}

}  // namespace
}  // namespace tenurist::core
