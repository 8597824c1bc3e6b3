/*
 * Runs the artifact commands by name through a Dispatcher, against temporary folders, and compares
 * both the JSON answers and the files left on disk. An upload goes from create, which hands out a
 * token, through any number of base64 chunks to finish, which stores the body under the hash of
 * its content; reads, slices and deletes then use that hash. Rig ties together the folders, the
 * shared AppState, the thread pool and the dispatcher, and its helpers cover the usual upload
 * path. The bare slice channel, the disk scan and the sweep are called directly, since they do not
 * need the dispatcher.
 */
#include "commands/artifacts/artifact_commands.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/asio/thread_pool.hpp>
#include <cerrno>
#include <future>
#include <random>
#include <regex>
#include <thread>

#include "commands/artifacts/codec.h"
#include "commands/artifacts/test_folder.h"
#include "fakes.h"
#include "ipc/dispatcher.h"

using namespace tivoro;
using namespace tivoro::testing;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Content ids are lowercase hex SHA-256; this one belongs to the five bytes "hello", so its file
// sits at artifacts/2c/f2/<id>.
constexpr const char* kHelloId = "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824";
// The id of zero bytes: an upload finished without a chunk is still stored, as an empty file.
constexpr const char* kEmptyId = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// The members are destroyed in reverse order, so their order matters: the state outlives the pool
// whose threads work on it, and the folder goes last, after everything that holds files in it.
struct Rig {
    TestFolder dir;
    AppPaths paths{dir.path / "data", dir.path / "tmp"};
    AppState state;
    boost::asio::thread_pool pool{4};
    Dispatcher dispatcher{pool.get_executor()};

    // The idle limit, the file operations and a missing app data folder can each be set by a test;
    // the upload cap keeps its default of 64.
    explicit Rig(std::chrono::milliseconds idle = std::chrono::minutes(10), StoreIo io = StoreIo::system(),
                 bool app_data_known = true) {
        fs::create_directories(paths.temp);
        // Must come before the commands are made, because ArtifactDeps takes its own copy of the
        // paths.
        if (!app_data_known) paths.app_data.clear();
        dispatcher.add(artifact_commands({state, pool.get_executor(), paths, idle, io}));
    }
    ~Rig() {
        // A waiting idle timer counts as work for the pool, so joining with an upload still open
        // would block until its limit, ten minutes by default. Closing the sessions first cancels
        // those timers.
        close_artifact_sessions(state);
        pool.join();
    }
    // Sends one command and waits for its reply. An unknown name never reaches a handler, so its
    // text is returned here as a failed answer.
    Answer call(const std::string& name, json args) {
        AwaitedReply r;
        if (!dispatcher.dispatch(name, std::move(args), r.reply)) return {false, Dispatcher::not_found_text(name)};
        return r.get();
    }
    // For calls that must succeed. A failure is recorded but does not stop the test: the caller
    // gets a null json, and taking a string out of one of its fields then throws.
    json ok(const std::string& name, json args) {
        auto a = call(name, std::move(args));
        EXPECT_TRUE(a.ok) << name << ": " << a.text;
        return a.ok ? json::parse(a.text) : json();
    }
    std::string create() { return ok("artifact_create", {{"opts", json::object()}})["token"].get<std::string>(); }
    // The chunks are base64 text already, and each is sent as a write of its own; an empty list
    // goes straight from create to finish.
    json upload(const std::vector<std::string>& chunks) {
        auto token = create();
        for (const auto& c : chunks) ok("artifact_write_chunk", {{"token", token}, {"chunk", c}});
        return ok("artifact_finish", {{"token", token}, {"opts", json::object()}});
    }
    // Takes raw bytes, unlike upload, and sends them as a single chunk.
    std::string store_bytes(const std::string& bytes) {
        return upload({base64::encode(bytes)})["artifactId"].get<std::string>();
    }
    fs::path root() const { return paths.app_data / "artifacts"; }
    // Two folder levels from the first four hex digits: an id starting 2cf24d lies in 2c/f2, under
    // its full name.
    fs::path path_of(const std::string& id) const { return root() / id.substr(0, 2) / id.substr(2, 2) / id; }
};

// The same seed gives the same bytes on each call, so a test can build the content again instead
// of keeping it.
std::string random_bytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    // Keeps the low eight bits of each number, so zero bytes and invalid UTF-8 turn up too.
    for (auto& c : s) c = static_cast<char>(gen());
    return s;
}

}  // namespace

TEST(ArtifactUpload, StoresTheChunksByContent) {
    struct Case {
        std::vector<std::string> chunks;
        std::string id;
        std::uint64_t size;
    };
    // Each chunk is decoded on its own, so padding may appear before the last one: "aA==" is "h"
    // and "ZWxsbw==" is "ello", which together give the id of "hello". Empty chunks add nothing.
    std::vector<Case> cases = {
        {{"aGVsbG8="}, kHelloId, 5},
        {{}, kEmptyId, 0},
        {{"aGVs", "bG8="}, kHelloId, 5},
        {{"", "aA==", "", "ZWxsbw=="}, kHelloId, 5},
    };
    for (const auto& c : cases) {
        // A new rig for each case, so the empty temp folder and the session count below speak of
        // this upload alone.
        Rig rig;
        auto answer = rig.upload(c.chunks);
        EXPECT_EQ(answer, json({{"ok", true}, {"artifactId", c.id}, {"size", c.size}}));
        auto path = rig.paths.app_data / "artifacts" / c.id.substr(0, 2) / c.id.substr(2, 2) / c.id;
        EXPECT_EQ(read_file(path).size(), c.size);
        // Only the owner may read a stored body or enter its folder.
        EXPECT_EQ(mode_of(path), 0600u);
        EXPECT_EQ(mode_of(path.parent_path()), 0700u);
        EXPECT_TRUE(names_in(rig.paths.temp).empty()) << "upload file removed";
        EXPECT_EQ(rig.state.artifact_sessions.size(), 0u);
    }
    Rig rig;
    EXPECT_EQ(read_file(rig.path_of(rig.store_bytes("hello"))), "hello");
    // Storing the same bytes again must succeed and find its target already there.
    rig.store_bytes("hello");
    EXPECT_EQ(names_in(rig.path_of(kHelloId).parent_path()).size(), 1u) << "same content, one file";
}

TEST(ArtifactUpload, SessionLifecycle) {
    Rig rig;
    auto token = rig.create();
    // The shape of a random version 4 UUID: the third group starts with 4 and the fourth with 8,
    // 9, a or b. The token also ends the temporary file's name, so it must stay free of path
    // characters.
    EXPECT_TRUE(std::regex_match(token, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << token;
    auto temp = rig.paths.temp / ("tivoro-artifact-" + token);
    EXPECT_TRUE(fs::is_regular_file(temp));
    EXPECT_EQ(mode_of(temp), 0600u);

    // The decoder speaks before the token is looked up.
    EXPECT_EQ(rig.call("artifact_write_chunk", {{"token", token}, {"chunk", "aGVsbG9="}}).text,
              "Invalid last symbol 57, offset 6.");
    // With one padding sign the last symbol has two spare bits, which must be zero: '9' stands for
    // 61 (111101) and fails, '8' for 60 (111100) and passes. The 57 in the text is the character
    // code of '9', and offset 6 its place in the chunk.
    EXPECT_EQ(rig.call("artifact_write_chunk", {{"token", "nope"}, {"chunk", "aGVsbG9="}}).text,
              "Invalid last symbol 57, offset 6.");
    EXPECT_EQ(rig.call("artifact_write_chunk", {{"token", "nope"}, {"chunk", "aGVsbG8="}}).text,
              "No artifact with token: nope");

    rig.ok("artifact_write_chunk", {{"token", token}, {"chunk", "aGVsbG8="}});
    // Finish accepts a type and a null file name, and neither changes the id, which depends on the
    // bytes alone.
    auto finish = json{{"token", token}, {"opts", {{"mimeType", "text/plain"}, {"filename", nullptr}}}};
    EXPECT_EQ(rig.ok("artifact_finish", finish)["artifactId"], kHelloId) << "a rejected chunk left nothing behind";
    // The first finish used up the token, so a second finish or a late chunk gets the same answer
    // as a token that never existed.
    auto again = rig.call("artifact_finish", finish);
    EXPECT_FALSE(again.ok);
    EXPECT_EQ(again.text, "No artifact with token: " + token);
    EXPECT_EQ(rig.call("artifact_write_chunk", {{"token", token}, {"chunk", "aGVsbG8="}}).text,
              "No artifact with token: " + token);

    auto other = rig.create();
    rig.ok("artifact_write_chunk", {{"token", other}, {"chunk", "aGVsbG8="}});
    EXPECT_EQ(rig.ok("artifact_cancel", {{"token", other}}), json({{"ok", true}}));
    EXPECT_TRUE(names_in(rig.paths.temp).empty());
    // Cancel can be repeated: a token that is already gone still answers ok, while finish treats
    // it as an error.
    EXPECT_EQ(rig.ok("artifact_cancel", {{"token", other}}), json({{"ok", true}})) << "unknown token";
    EXPECT_EQ(rig.call("artifact_finish", {{"token", other}, {"opts", json::object()}}).text,
              "No artifact with token: " + other);
}

// Each open upload holds a descriptor: a page that opens uploads without end
// must not take every file the rest of the program needs.
TEST(ArtifactUpload, OpenUploadsAreCappedAndOthersStillWork) {
    Rig rig;
    std::vector<std::string> tokens;
    // Fills the default cap exactly; the next create is the first to be refused.
    for (int i = 0; i < 64; ++i) tokens.push_back(rig.create());
    auto past = rig.call("artifact_create", {{"opts", json::object()}});
    EXPECT_FALSE(past.ok);
    EXPECT_EQ(past.text, "Too many open uploads (at most 64): finish or cancel one first");
    EXPECT_EQ(names_in(rig.paths.temp).size(), 64u) << "the refused upload left a file";

    // Stored content can still be read while the uploads stay open.
    rig.ok("artifact_write_chunk", {{"token", tokens[0]}, {"chunk", "aGVsbG8="}});
    // Finishing gives back a place, just as the cancel below does. With 62 uploads left open, the
    // last store has room for its own session.
    EXPECT_EQ(rig.ok("artifact_finish", {{"token", tokens[0]}, {"opts", json::object()}})["artifactId"], kHelloId);
    EXPECT_EQ(rig.ok("artifact_read", {{"opts", {{"artifactId", kHelloId}}}})["body"], "hello");
    rig.ok("artifact_cancel", {{"token", tokens[1]}});
    EXPECT_EQ(rig.store_bytes("hello"), kHelloId) << "a closed upload makes room for a new one";
}

TEST(ArtifactUpload, AFailedStoreLeavesNoFileUnderTheId) {
    // Uploads live in another file system, and the copy beside the target fails halfway.
    StoreIo io;
    // Only renames of the upload's own temporary file fail, which sends the store down its copying
    // path; the rename that would put a finished copy in place still works. The result is 0 or an
    // errno value.
    io.rename = [](const fs::path& from, const fs::path& to) {
        if (from.filename().string().rfind("tivoro-artifact-", 0) == 0) return EXDEV;
        return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    };
    // Half of the bytes really reach the disk before the error, so there is a partial file to
    // clean up.
    io.write_all = [](int fd, std::string_view bytes) {
        if (::write(fd, bytes.data(), bytes.size() / 2) < 0) return errno;
        return EIO;
    };
    Rig rig(std::chrono::minutes(10), io);
    auto token = rig.create();
    // The chunk itself has to be accepted, so that the failure first shows when finish moves the
    // body into the store.
    rig.ok("artifact_write_chunk", {{"token", token}, {"chunk", base64::encode(random_bytes(100000, 1))}});
    auto a = rig.call("artifact_finish", {{"token", token}, {"opts", json::object()}});
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.text, "Input/output error (os error 5)");
    // Seed 1 again, so this is the id that the failed upload would have had.
    auto id = ArtifactStore::content_id(random_bytes(100000, 1));
    EXPECT_FALSE(fs::exists(rig.path_of(id)));
    // Not only the final name must be missing: the half-written copy beside it must be gone as
    // well.
    EXPECT_TRUE(names_in(rig.path_of(id).parent_path()).empty());
    EXPECT_TRUE(names_in(rig.paths.temp).empty());
    // A failed finish still ends the session, so the caller cannot retry with the same token and
    // has to upload again.
    EXPECT_EQ(rig.state.artifact_sessions.size(), 0u);


    // Without an app data folder an upload can still be opened, since its file lives in the temp
    // folder; finish then fails and must still remove that file.
    Rig unresolved(std::chrono::minutes(10), StoreIo::system(), false);
    auto t = unresolved.create();
    EXPECT_EQ(unresolved.call("artifact_finish", {{"token", t}, {"opts", json::object()}}).text, "unknown path");
    EXPECT_TRUE(names_in(unresolved.paths.temp).empty());
    // The folder is checked before the list of ids, so even a request to delete nothing fails.
    EXPECT_EQ(unresolved.call("artifact_delete", {{"ids", json::array()}}).text, "unknown path");
}

TEST(ArtifactUpload, ConcurrentUploadsOfOneContentEndInOneFile) {
    Rig rig;
    // 3 MiB becomes 4 MiB of base64, sent as 16 chunks of 256 KiB. That chunk length divides by
    // four, so each piece decodes by itself.
    auto bytes = random_bytes(3 << 20, 2);
    auto text = base64::encode(bytes);
    // Declared after everything the threads use by reference: a future from std::async waits when
    // it is destroyed, so no thread outlives the rig or the text.
    std::vector<std::future<json>> runs;
    for (int i = 0; i < 6; ++i)
        runs.push_back(std::async(std::launch::async, [&] {
            auto token = rig.create();
            for (std::size_t at = 0; at < text.size(); at += 1 << 18)
                rig.ok("artifact_write_chunk", {{"token", token}, {"chunk", text.substr(at, 1 << 18)}});
            return rig.ok("artifact_finish", {{"token", token}, {"opts", json::object()}});
        }));
    auto id = ArtifactStore::content_id(bytes);
    // Each get waits for its upload, so the disk is looked at only after all six have finished.
    for (auto& r : runs) EXPECT_EQ(r.get()["artifactId"], id);
    // The exact list also shows that the uploads which came second left no working files beside
    // the target.
    EXPECT_EQ(names_in(rig.path_of(id).parent_path()), std::vector<std::string>{id});
    EXPECT_EQ(read_file(rig.path_of(id)), bytes);
    EXPECT_TRUE(names_in(rig.paths.temp).empty());
}

TEST(ArtifactUpload, IdleSessionsAreCancelled) {
    {
        Rig rig(100ms);
        auto token = rig.create();
        // Polls for up to 5 seconds instead of trusting one sleep. Both conditions are needed, as
        // the session and its file need not vanish at the same moment.
        for (int i = 0; i < 500 && (rig.state.artifact_sessions.size() > 0 || !names_in(rig.paths.temp).empty()); ++i)
            std::this_thread::sleep_for(10ms);
        EXPECT_EQ(rig.state.artifact_sessions.size(), 0u);
        EXPECT_TRUE(names_in(rig.paths.temp).empty()) << "the upload file is removed";
        EXPECT_EQ(rig.call("artifact_write_chunk", {{"token", token}, {"chunk", "aGVsbG8="}}).text,
                  "No artifact with token: " + token);
    }
    {
        // Each chunk restarts the clock.
        Rig rig(1000ms);
        auto token = rig.create();
        // Fifteen waits of 100 ms add up to at least 1.5 s, past the 1 s limit, while each single
        // gap stays well below it. A limit counted from the creation would cancel this upload
        // halfway.
        for (int i = 0; i < 15; ++i) {
            std::this_thread::sleep_for(100ms);
            rig.ok("artifact_write_chunk", {{"token", token}, {"chunk", "YQ=="}});
        }
        // One byte per chunk, so a size of 15 proves that no write was lost.
        EXPECT_EQ(rig.ok("artifact_finish", {{"token", token}, {"opts", json::object()}})["size"], 15);
    }
}

TEST(ArtifactRead, SlicesClampAndSayWhenDone) {
    Rig rig;
    auto id = rig.store_bytes("0123456789");
    struct Case {
        json range;  // start, end
        std::string body;
        std::uint64_t start, end, length;
        bool done;
    };
    // The body has ten bytes. Both ends are clamped to that size, so 8 to 20 answers 8 to 10, and
    // an end before the start is raised to it. Done means that the end reached the size, not that
    // the slice is empty: 3 to 3 is empty and not done. The last case checks that values near the
    // top of 64 bits do not wrap.
    std::vector<Case> cases = {
        {{8, 20}, "89", 8, 10, 2, true},
        {{0, 9}, "012345678", 0, 9, 9, false},
        {{20, 30}, "", 10, 10, 0, true},
        {{0, 10}, "0123456789", 0, 10, 10, true},
        {{3, 3}, "", 3, 3, 0, false},
        {{6, 2}, "", 6, 6, 0, false},  // start after end: empty
        {{json(std::uint64_t(1) << 63), json(~std::uint64_t(0))}, "", 10, 10, 0, true},
    };
    for (const auto& c : cases) {
        auto a = rig.ok("artifact_read_slice", {{"opts", {{"artifactId", id}, {"start", c.range[0]}, {"end", c.range[1]}}}});
        EXPECT_EQ(a, json({{"ok", true}, {"body", c.body}, {"data", c.body}, {"start", c.start}, {"end", c.end},
                           {"length", c.length}, {"done", c.done}}))
            << c.range;
    }
    auto b = rig.ok("artifact_read_slice", {{"opts", {{"artifactId", id}, {"start", 0}, {"end", 3}, {"encoding", "base64"}}}});
    EXPECT_EQ(b["body"], "MDEy");
    // The encoding is matched by exact case; another spelling is not an error but gives plain
    // text.
    b = rig.ok("artifact_read_slice", {{"opts", {{"artifactId", id}, {"start", 0}, {"end", 3}, {"encoding", "BASE64"}}}});
    EXPECT_EQ(b["body"], "012");
}

TEST(ArtifactRead, TextMatchesTheBrowsersDecoder) {
    Rig rig;
    // The length is passed because the bytes contain a zero, where a plain C string would end.
    auto id = rig.store_bytes(std::string("a\xE2\x82\x00\xFF", 5));
    auto a = rig.ok("artifact_read", {{"opts", {{"artifactId", id}}}});
    const std::string expected = "a\xEF\xBF\xBD" + std::string(1, '\0') + "\xEF\xBF\xBD";  // "a\uFFFD\u0000\uFFFD"
    // The size counts the five stored bytes, although the text has grown to eight with its two
    // replacements.
    EXPECT_EQ(a, json({{"ok", true}, {"data", expected}, {"body", expected}, {"isBase64", false}, {"size", 5}}));

    // Maximal subparts, as TextDecoder("utf-8") replaces them.
    struct Case {
        std::string bytes, text;
    };
    const std::string R = "\xEF\xBF\xBD";
    // A sequence that starts well but breaks off becomes one replacement. Where the second byte is
    // already not allowed after the first, as 80 after E0, A0 after ED or 90 after F4, nothing
    // valid has begun and each byte is replaced alone.
    std::vector<Case> cases = {
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},  // valid four-byte
        {"\xF0\x9F\x98", R},                       // cut short: one replacement
        {"\xE0\x80\x80", R + R + R},               // overlong
        {"\xED\xA0\x80", R + R + R},               // surrogate
        {"\xF4\x90\x80\x80", R + R + R + R},       // above U+10FFFF
        {"\xC0\xAF", R + R},
        {"\xE2\x82\x41", R + "A"},
    };
    for (const auto& c : cases) {
        auto cid = rig.store_bytes(c.bytes);
        EXPECT_EQ(rig.ok("artifact_read", {{"opts", {{"artifactId", cid}}}})["body"], c.text);
    }

    // A slice boundary inside a character replaces both sides.
    auto euro = rig.store_bytes("\xE2\x82\xAC");
    // Two of the three bytes are a cut sequence and the third is a stray one, so each side yields
    // one replacement. Text slices therefore cannot be joined back together; base64 slices can.
    auto left = rig.ok("artifact_read_slice", {{"opts", {{"artifactId", euro}, {"start", 0}, {"end", 2}}}});
    auto right = rig.ok("artifact_read_slice", {{"opts", {{"artifactId", euro}, {"start", 2}, {"end", 3}}}});
    EXPECT_EQ(left["body"], R);
    EXPECT_EQ(right["body"], R);
}

TEST(ArtifactRead, Base64RoundTripsBytes) {
    Rig rig;
    // One byte more than a multiple of three, so the base64 ends in padding, and one more than
    // three full pages, so the last page below holds a single byte.
    auto bytes = random_bytes(300001, 3);
    auto text = base64::encode(bytes);
    auto token = rig.create();
    for (std::size_t at = 0; at < text.size(); at += 65536)
        rig.ok("artifact_write_chunk", {{"token", token}, {"chunk", text.substr(at, 65536)}});
    auto id = rig.ok("artifact_finish", {{"token", token}, {"opts", json::object()}})["artifactId"].get<std::string>();
    EXPECT_EQ(id, ArtifactStore::content_id(bytes));

    auto whole = rig.ok("artifact_read", {{"opts", {{"artifactId", id}, {"encoding", "base64"}}}});
    EXPECT_EQ(whole["isBase64"], true);
    EXPECT_EQ(whole["size"], bytes.size());
    EXPECT_EQ(base64::decode(whole["data"].get<std::string>()), bytes);

    std::string paged;
    // Reads on from the end that was answered, not the one asked for. The pages are three of
    // 100000 bytes and one of 1; the last asks up to 400000 and is clamped to 300001.
    for (std::uint64_t start = 0;;) {
        auto s = rig.ok("artifact_read_slice",
                        {{"opts", {{"artifactId", id}, {"start", start}, {"end", start + 100000}, {"encoding", "base64"}}}});
        // Decoded page by page: 100000 is not a multiple of three, so each full page has its own
        // padding and the texts cannot simply be joined.
        paged += base64::decode(s["body"].get<std::string>());
        start = s["end"].get<std::uint64_t>();
        if (s["done"].get<bool>()) break;
    }
    EXPECT_EQ(paged, bytes);
}

// Read answers are written straight as text; they must be exactly the
// compact sorted JSON of the same record.
// A slice is held whole in its answer: past the bound it is refused, never cut.
TEST(ArtifactRead, ASliceOverTheBoundIsRefused) {
    Rig rig;
    // One byte over the bound, so that the whole body is too long while the rest from offset 1
    // just fits.
    auto id = rig.store_bytes(std::string(kMaxSliceAsk + 1, 'x'));
    auto slice = [&](std::uint64_t start, std::uint64_t end) {
        return rig.call("artifact_read_slice", {{"opts", {{"artifactId", id}, {"start", start}, {"end", end}}}});
    };
    EXPECT_EQ(slice(0, kMaxSliceAsk + 1).text, "An artifact read is at most 16777216 bytes");
    // The bound applies to the clamped range: from 0 an open end comes to 16777217 bytes and is
    // refused, while from 1 it comes to exactly 16777216 and is answered.
    EXPECT_EQ(slice(0, ~std::uint64_t(0)).text, "An artifact read is at most 16777216 bytes");
    EXPECT_EQ(json::parse(slice(1, ~std::uint64_t(0)).text)["length"], kMaxSliceAsk);
    EXPECT_EQ(json::parse(slice(0, kMaxSliceAsk).text)["done"], false);
}

TEST(ArtifactRead, AnswersAreTheCanonicalJsonText) {
    Rig rig;
    // Mixes what JSON escapes (quote, backslash, newline, zero, control byte) with valid
    // multi-byte characters and bytes that are not UTF-8.
    const std::string tricky = std::string("q\"b\\ nl\n nul") + std::string(1, '\0') +
                               " \x01 \xE2\x80\xA8 \xC3\xA9 bad \xFF\xC3 end";
    const std::string big(300000, 'x');
    for (const std::string& bytes : {std::string(), tricky, big + tricky}) {
        auto id = rig.store_bytes(bytes);
        for (const char* encoding : {"utf8", "base64"}) {
            SCOPED_TRACE(std::string(encoding) + " of " + std::to_string(bytes.size()) + " bytes");
            // The whole body, a slice starting inside it, and a slice whose end lies past even the
            // longest body. For the empty body each range clamps to nothing.
            std::vector<Answer> answers = {
                rig.call("artifact_read", {{"opts", {{"artifactId", id}, {"encoding", encoding}}}}),
                rig.call("artifact_read_slice",
                         {{"opts", {{"artifactId", id}, {"start", 1}, {"end", 20}, {"encoding", encoding}}}}),
                rig.call("artifact_read_slice",
                         {{"opts", {{"artifactId", id}, {"start", 0}, {"end", 1u << 20}, {"encoding", encoding}}}}),
            };
            for (const auto& a : answers) {
                ASSERT_TRUE(a.ok) << a.text;
                json parsed = json::parse(a.text);
                // Compares text, not parsed values, so a different key order, spacing or escape is
                // caught as well.
                EXPECT_EQ(a.text, command_result_to_json(parsed));
                EXPECT_EQ(parsed["body"], parsed["data"]);
            }
        }
    }
}

TEST(ArtifactIds, OnlyTheIdFormReachesTheFileSystem) {
    Rig rig;
    auto id = rig.store_bytes("hello");
    // Files a crafted id could otherwise reach.
    std::string upper = id;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Planted where an uppercase id would lead if it were accepted, so a lenient check would find
    // a real file and show its content.
    write_file(rig.root() / upper.substr(0, 2) / upper.substr(2, 2) / upper, "upper");
    write_file(rig.paths.app_data / "victim", "victim");
    write_file(rig.root() / ".." / ".." / "victim", "victim");

    // Wrong case, paths that climb out, one digit too few and too many, nothing at all, and two of
    // the right length 64 with characters outside lowercase hex.
    const std::vector<std::string> bad = {upper, "../victim", "../../../victim", id.substr(1), id + "0",
                                          "", std::string(64, '.'), id.substr(0, 63) + "/"};
    for (const auto& b : bad) {
        auto r = rig.call("artifact_read", {{"opts", {{"artifactId", b}}}});
        EXPECT_FALSE(r.ok) << b;
        // The error shows the id as a JSON string, so quotes or control characters in it arrive
        // escaped.
        EXPECT_EQ(r.text, "Invalid artifact id: " + json(b).dump());
        auto s = rig.call("artifact_read_slice", {{"opts", {{"artifactId", b}, {"start", 0}, {"end", 5}}}});
        EXPECT_EQ(s.text, "Invalid artifact id: " + json(b).dump());
    }
    json ids = json::array();
    for (const auto& b : bad) ids.push_back(b);
    // Delete skips malformed ids and reports them as not deleted, where the read commands fail.
    EXPECT_EQ(rig.ok("artifact_delete", {{"ids", ids}}), json({{"ok", true}, {"deleted", json::array()}}));
    EXPECT_EQ(read_file(rig.paths.app_data / "victim"), "victim");
    EXPECT_EQ(read_file(rig.root() / upper.substr(0, 2) / upper.substr(2, 2) / upper), "upper");
    EXPECT_EQ(read_file(rig.path_of(id)), "hello");
}

// The page's channel of bare slices: the same ids and clamping as the slice
// command, the base64 alone, and every malformed or oversized ask refused.
TEST(ArtifactSliceChannel, AnswersBareBase64AndRefusesTheRest) {
    Rig rig;
    // The first literal holds eight bytes including a zero, so its length is given. The "89" is
    // added separately because digits right after \x82 would be read as part of that escape.
    const std::string bytes = std::string("0123\0\xFF\xE2\x82", 8) + "89";
    auto id = rig.store_bytes(bytes);
    write_file(rig.paths.app_data / "victim", "victim");
    const std::string at = std::string(kArtifactSlicePrefix) + id;
    const std::string max = std::to_string(kMaxSliceAsk);
    struct Case {
        std::string path, query;
        bool ok;
        std::string text;  // the bytes (answered as base64), or the start of the error's text
    };
    // The rules differ from the command in two ways. The length limit applies to the range as
    // asked, so a range one byte over it is refused even for this ten-byte body, and a start after
    // the end is an error, not an empty slice. Both numbers are required, once each and in either
    // order, as plain digits; nothing else may stand in the query.
    std::vector<Case> cases = {
        {at, "start=0&end=10", true, bytes},
        {at, "end=7&start=4", true, bytes.substr(4, 3)},
        {at, "start=8&end=20", true, "89"},
        {at, "start=20&end=30", true, ""},
        {at, "start=0&end=" + max, true, bytes},
        {at, "start=1&end=" + std::to_string(kMaxSliceAsk + 2), false, "An artifact read is at most"},
        {at, "start=5&end=4", false, "An artifact read needs"},
        {at, "start=0", false, "An artifact read needs"},
        {at, "", false, "An artifact read needs"},
        {at, "start=0&end=4&start=1", false, "An artifact read needs"},
        {at, "start=0&end=4&x=1", false, "An artifact read needs"},
        {at, "start=-1&end=4", false, "An artifact read needs"},
        {at, "start=+1&end=4", false, "An artifact read needs"},
        {at, "start=0&end=99999999999999999999", false, "An artifact read needs"},  // past 64 bits
        {at, "start=0&end=4%00", false, "An artifact read needs"},
        {std::string(kArtifactSlicePrefix) + "../../victim", "start=0&end=4", false, "Invalid artifact id"},
        {std::string(kArtifactSlicePrefix) + id.substr(1) + "/", "start=0&end=4", false, "Invalid artifact id"},
        {std::string(kArtifactSlicePrefix) + std::string(64, 'a'), "start=0&end=4", false, "No such file"},
        {"/victim", "start=0&end=4", false, "Not an artifact read"},
    };
    for (const auto& c : cases) {
        auto answer = read_artifact_slice_base64(rig.paths.app_data, c.path, c.query);
        EXPECT_EQ(answer.ok, c.ok) << c.path << "?" << c.query << ": " << answer.text;
        // Good answers must match in full, errors only in how they begin.
        if (c.ok) EXPECT_EQ(answer.text, base64::encode(c.text)) << c.query;
        else EXPECT_TRUE(answer.text.starts_with(c.text)) << c.path << "?" << c.query << ": " << answer.text;
    }
    // A missing folder comes back as a failed answer; this function reports by its result and does
    // not throw here.
    EXPECT_FALSE(read_artifact_slice_base64({}, at, "start=0&end=4").ok) << "no app data folder";
}

TEST(ArtifactIds, DeleteRemovesOnlyStoredFiles) {
    Rig rig;
    auto a = rig.store_bytes("one");
    auto b = rig.store_bytes("two");
    auto missing = ArtifactStore::content_id("never stored");
    // The answer follows the order of the request, so b comes first. The unknown and malformed ids
    // are passed over, and a appears once because its file is already gone at the second mention.
    auto answer = rig.ok("artifact_delete", {{"ids", {b, missing, "not-an-id", a, a}}});
    EXPECT_EQ(answer, json({{"ok", true}, {"deleted", {b, a}}}));
    EXPECT_FALSE(fs::exists(rig.path_of(a)));
    EXPECT_TRUE(fs::is_directory(rig.path_of(a).parent_path())) << "folders stay";
    // After a delete the id is still well formed, so the failure comes from opening the file, not
    // from the id check.
    EXPECT_EQ(rig.call("artifact_read", {{"opts", {{"artifactId", a}}}}).text,
              "No such file or directory (os error 2)");
    EXPECT_EQ(rig.call("artifact_read_slice", {{"opts", {{"artifactId", a}, {"start", 0}, {"end", 1}}}}).text,
              "No such file or directory (os error 2)");
    EXPECT_EQ(rig.ok("artifact_delete", {{"ids", json::array()}}), json({{"ok", true}, {"deleted", json::array()}}));
}

TEST(ArtifactArgs, WrongArgumentsFailBeforeTheCommandRuns) {
    Rig rig;
    auto id = rig.store_bytes("hello");
    struct Case {
        std::string command;
        json args;
        std::string reason;  // after "invalid args `<key>` for command `<command>`: "
        std::string key = "opts";
    };
    // A wrong field is named by its type and value, a missing one by its name, and a missing
    // top-level key by command and key. The token "t" belongs to no upload, yet the arguments are
    // what gets reported: they are checked before any session is looked up.
    std::vector<Case> cases = {
        {"artifact_read_slice", {{"opts", {{"artifactId", id}, {"start", -1}, {"end", 2}}}},
         "invalid value: integer `-1`, expected u64"},
        {"artifact_read_slice", {{"opts", {{"artifactId", id}, {"start", 1.5}, {"end", 2}}}},
         "invalid type: floating point `1.5`, expected u64"},
        {"artifact_read_slice", {{"opts", {{"artifactId", id}, {"start", "0"}, {"end", 2}}}},
         "invalid type: string `0`, expected u64"},
        {"artifact_read_slice", {{"opts", {{"artifactId", id}, {"start", 0}}}}, "missing field `end`"},
        {"artifact_read_slice", {{"opts", {{"start", 0}, {"end", 1}}}}, "missing field `artifactId`"},
        {"artifact_read", {{"opts", {{"artifactId", 7}}}}, "invalid type: integer `7`, expected a string"},
        {"artifact_read", {{"opts", {{"artifactId", id}, {"encoding", true}}}},
         "invalid type: boolean `true`, expected a string"},
        {"artifact_read", {{"opts", "x"}}, "invalid type: string `x`, expected a map"},
        {"artifact_create", {{"opts", {{"mimeType", 5}}}}, "invalid type: integer `5`, expected a string"},
        {"artifact_create", json::object(), "command artifact_create missing required key opts"},
        {"artifact_finish", {{"token", "t"}}, "command artifact_finish missing required key opts"},
        {"artifact_write_chunk", {{"token", "t"}, {"chunk", 5}}, "invalid type: integer `5`, expected a string",
         "chunk"},
        {"artifact_delete", {{"ids", {"a", 1}}}, "invalid type: integer `1`, expected a string", "ids"},
    };
    for (const auto& c : cases) {
        auto a = rig.call(c.command, c.args);
        EXPECT_FALSE(a.ok) << c.args;
        EXPECT_EQ(a.text, "invalid args `" + c.key + "` for command `" + c.command + "`: " + c.reason);
    }
    EXPECT_EQ(rig.state.artifact_sessions.size(), 0u) << "no session was opened";
    // A null encoding and an unknown field are both accepted.
    EXPECT_TRUE(rig.ok("artifact_read", {{"opts", {{"artifactId", id}, {"encoding", nullptr}, {"extra", 1}}}})["ok"]);
}

TEST(ArtifactDiskScan, ReportsStoredNamesOnceAndCreatesNothing) {
    RecordingEvents events;
    {
        TestFolder dir;
        AppState state;
        auto task = artifact_disk_scan_task(state, {dir.path / "data", dir.path}, events);
        // Only the delay is checked; the tests call run themselves and do not wait for it.
        EXPECT_EQ(task.delay, 2s);
        task.run();
        EXPECT_FALSE(fs::exists(dir.path / "data")) << "the scan creates no folder";
        fs::create_directories(dir.path / "data" / "artifacts");
        artifact_disk_scan_task(state, {dir.path / "data", dir.path}, events).run();
        // An unknown app data folder counts as nothing stored, not as a failure.
        artifact_disk_scan_task(state, {fs::path(), dir.path}, events).run();
        EXPECT_TRUE(events.events().empty()) << "nothing stored, nothing sent";
        // An empty list means scanned and found empty, which differs from the state before any
        // scan.
        EXPECT_EQ(state.artifact_scan.get(), std::vector<std::string>{}) << "an empty store is still a report";
    }
    Rig rig;
    auto a = rig.store_bytes("one");
    auto b = rig.store_bytes("two");
    // The scan goes by depth, not by name: a file at the third level is reported even when it is
    // no id, and those at the first two levels are not.
    write_file(rig.root() / "ab" / "cd" / "stray.txt", "x");
    // A JSON string must be valid UTF-8, so such a name could not be sent in the event.
    write_file(rig.root() / "ab" / "cd" / "\xff\xfe", "not UTF-8: left out");
    write_file(rig.root() / "file-at-first-level", "x");
    write_file(rig.root() / "ab" / "file-at-second-level", "x");
    // Asked before the scan has run: no report yet, whatever the arguments.
    for (const json& args : {json::object(), json{{"ids", 5}}, json("x"), json(nullptr)})
        EXPECT_EQ(rig.ok("artifact_disk_scan", args), (json{{"ok", true}, {"scanned", false}, {"ids", json::array()}}));
    auto task = artifact_disk_scan_task(rig.state, rig.paths, events);
    task.run();
    // The second run must send nothing, although files are stored.
    task.run();
    auto sent = events.events();
    // Stops the test here on a mismatch, since the next lines read the first event.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, "artifact:disk-scan");
    auto names = json::parse(sent[0].second).get<std::vector<std::string>>();
    // The names come in the order the folders list them, which is not fixed.
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected = {a, b, "stray.txt"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
    // Asked after: the same names the event carried, and files stored since are not among them.
    rig.store_bytes("three");
    auto asked = rig.ok("artifact_disk_scan", json::object());
    EXPECT_EQ(asked["scanned"], true);
    // Compared without sorting: the command repeats the list kept by the scan and does not look at
    // the disk again, so "three" is missing.
    EXPECT_EQ(asked["ids"], json::parse(sent[0].second));
}

TEST(ArtifactUploadSweep, RemovesOnlyOldUploadFilesOfOurOwn) {
    TestFolder dir;
    // Sets the modification time back, as the sweep judges age by it.
    auto age = [&](const std::string& name, std::chrono::seconds ago) {
        auto when = fs::file_time_type::clock::now() - ago;
        fs::last_write_time(dir.path / name, when);
    };
    write_file(dir.path / "tivoro-artifact-old", "left by a crash");
    age("tivoro-artifact-old", 2h);
    write_file(dir.path / "tivoro-artifact-fresh", "another instance is uploading");
    age("tivoro-artifact-fresh", 10min);
    write_file(dir.path / "someone-else-old", "not ours by name");
    age("someone-else-old", 2h);
    write_file(dir.path / "target", "what a planted link points at");
    age("target", 2h);
    // The link points at an old regular file, so a check that followed links would take it for a
    // stale upload. It must look at the entry itself.
    fs::create_symlink(dir.path / "target", dir.path / "tivoro-artifact-link");
    fs::create_directory(dir.path / "tivoro-artifact-folder");
    age("tivoro-artifact-folder", 2h);

    // One file meets all the conditions; each of the others fails at least one: age, prefix or
    // being a regular file.
    EXPECT_EQ(sweep_stale_uploads(dir.path, std::chrono::hours(1)), 1u);
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir.path)) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"someone-else-old", "target", "tivoro-artifact-folder",
                                              "tivoro-artifact-fresh", "tivoro-artifact-link"}));
    // Bodies that were streaming into the store: the same rule under their own prefix.
    write_file(dir.path / ".incoming-old", "a body cut by a crash");
    age(".incoming-old", 2h);
    // The given prefix takes the place of the default one, so the two kinds of leftovers need a
    // call each.
    EXPECT_EQ(sweep_stale_uploads(dir.path, std::chrono::hours(1), ".incoming-"), 1u);
    EXPECT_FALSE(fs::exists(dir.path / ".incoming-old"));
    // A folder that is missing or not known means nothing to remove and does not throw.
    EXPECT_EQ(sweep_stale_uploads(dir.path / "missing", std::chrono::hours(1)), 0u);
    EXPECT_EQ(sweep_stale_uploads(fs::path(), std::chrono::hours(1)), 0u);
}

TEST(ArtifactUploadSweep, AnUploadInProgressSurvivesTheStartUpScan) {
    Rig rig;
    auto token = rig.create();
    RecordingEvents events;
    // Run between create and the first chunk, when the upload's file is empty but only just made.
    // The task must leave it alone, and the write and finish after it show that the session still
    // works.
    artifact_disk_scan_task(rig.state, rig.paths, events).run();
    rig.ok("artifact_write_chunk", {{"token", token}, {"chunk", "aGVsbG8="}});
    auto finished = rig.ok("artifact_finish", {{"token", token}, {"opts", json::object()}});
    EXPECT_EQ(finished["size"], 5);
}
