/*
 * Provides the commands that open file, folder and save dialogs and answer the caller with JSON.
 * Each handler reads its arguments, wraps the reply in a shared Pending, and returns after
 * starting the dialog; the answer comes later from the dialog's callback. save_file does more: it
 * settles what to write, from plain text, base64 or a stored body, before the dialog appears, and
 * posts the actual write to the executor once a path is chosen. Failures while preparing or
 * writing the body are resolved as success false with an error text, not rejected.
 */
#include "commands/files/file_commands.h"

#include <unistd.h>

#include <boost/asio/post.hpp>
#include <cerrno>
#include <memory>
#include <stdexcept>
#include <vector>

#include "lib/atomic_write.h"
#include "lib/utf8.h"

namespace tivoro {

namespace {

// A stored body's open file, copied into a chosen file a piece at a time.
struct StoredBody {
    // Owned by this object and closed once, which is why copying is deleted.
    int fd;
    explicit StoredBody(int fd) : fd(fd) {}
    StoredBody(const StoredBody&) = delete;
    StoredBody& operator=(const StoredBody&) = delete;
    ~StoredBody() { ::close(fd); }
    // Answers 0 or the errno value of the failed read or write.
    int copy_to(int out) const {
        std::vector<char> buf(std::size_t(1) << 20);
        // pread takes its own offset, so the copy starts at byte 0 wherever the descriptor's
        // position is and does not move it.
        for (off_t at = 0;;) {
            ssize_t n = ::pread(fd, buf.data(), buf.size(), at);
            if (n < 0) {
                if (errno == EINTR) continue;
                return errno;
            }
            if (n == 0) return 0;
            if (int err = write_fully(out, std::string_view(buf.data(), static_cast<std::size_t>(n)))) return err;
            at += n;
        }
    }
};

// ---- argument records ----

const json* field(const json& obj, const char* key) {
    // An explicit null counts the same as a missing key. The pointer leads into `obj`, which must
    // outlive its use.
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return nullptr;
    return &*it;
}

// Absent gives nullopt, while an empty string is returned as a value. The code after a.fail counts
// on it not returning, here and in the two functions below.
std::optional<std::string> text_field(const Args& a, const json& obj, const char* key) {
    const json* v = field(obj, key);
    if (!v) return std::nullopt;
    if (!v->is_string()) a.fail("options", invalid_type_reason(*v, "a string"));
    return v->get<std::string>();
}

bool bool_field(const Args& a, const json& obj, const char* key) {
    const json* v = field(obj, key);
    if (!v) return false;
    if (!v->is_boolean()) a.fail("options", invalid_type_reason(*v, "a boolean"));
    return v->get<bool>();
}

std::vector<FileFilter> filters_field(const Args& a, const json& obj, const std::string& arg) {
    std::vector<FileFilter> out;
    const json* v = field(obj, "filters");
    if (!v) return out;
    if (!v->is_array()) a.fail(arg, invalid_type_reason(*v, "a sequence"));
    // Both keys are required in each entry. They are looked up directly and not through field(),
    // so a null name is reported as a wrong type and not as missing.
    for (const auto& item : *v) {
        if (!item.is_object()) a.fail(arg, invalid_type_reason(item, "struct FileFilter"));
        FileFilter f;
        auto name = item.find("name");
        if (name == item.end()) a.fail(arg, "missing field `name`");
        if (!name->is_string()) a.fail(arg, invalid_type_reason(*name, "a string"));
        f.name = name->get<std::string>();
        auto exts = item.find("extensions");
        if (exts == item.end()) a.fail(arg, "missing field `extensions`");
        if (!exts->is_array()) a.fail(arg, invalid_type_reason(*exts, "a sequence"));
        for (const auto& e : *exts) {
            if (!e.is_string()) a.fail(arg, invalid_type_reason(e, "a string"));
            f.extensions.push_back(e.get<std::string>());
        }
        out.push_back(std::move(f));
    }
    return out;
}

// ---- answers ----

// Settles the call with "channel closed" if the dialog drops its answer.
struct Pending {
    // Held by shared_ptr in the dialog callback, so the destructor runs when the last copy of that
    // callback is gone. It rejects after an ordinary answer too, which means Reply must let the
    // first answer stand.
    explicit Pending(Reply r) : reply(std::move(r)) {}
    ~Pending() { reply.reject("channel closed"); }
    Pending(const Pending&) = delete;
    Pending& operator=(const Pending&) = delete;
    Reply reply;
};

// Only the first path is used; no path at all means the dialog was canceled.
json path_or_null(const std::vector<std::filesystem::path>& paths) {
    return paths.empty() ? json(nullptr) : json(display_path(paths.front()));
}

}  // namespace

// Answers nullopt for malformed text instead of throwing. Empty input is valid and gives an empty
// string.
std::optional<std::string> decode_base64(std::string_view in) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    if (in.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(in.size() / 4 * 3);
    for (std::size_t i = 0; i < in.size(); i += 4) {
        bool last = i + 4 == in.size();
        int pad = 0;
        // Padding is recognized only in the last group. A '=' anywhere else reaches value(), gets
        // -1 and makes the whole input invalid, as in "Z===", where the second character is still
        // expected to be a digit.
        if (last && in[i + 3] == '=') pad = in[i + 2] == '=' ? 2 : 1;
        unsigned group = 0;
        for (int k = 0; k < 4; ++k) {
            if (k >= 4 - pad) {
                // Padding shifts in zero bits, which keeps the first byte at bits 16 to 23
                // whatever the padding.
                group <<= 6;
                continue;
            }
            int v = value(in[i + k]);
            if (v < 0) return std::nullopt;
            group = (group << 6) | static_cast<unsigned>(v);
        }
        // Bits beyond the last byte must be zero in the canonical form.
        if ((pad == 1 && (group & 0xFF)) || (pad == 2 && (group & 0xFFFF))) return std::nullopt;
        // "Zg==" gives the group 0x660000 and one byte, 0x66. "Zh==" would give 0x661000, whose
        // low 16 bits are not zero, so it has been refused above.
        out.push_back(static_cast<char>((group >> 16) & 0xFF));
        if (pad < 2) out.push_back(static_cast<char>((group >> 8) & 0xFF));
        if (pad < 1) out.push_back(static_cast<char>(group & 0xFF));
    }
    return out;
}

// Bytes that are not valid UTF-8 are replaced, so the result is for showing in an answer. File
// operations keep using the path itself.
std::string display_path(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

CommandTable file_commands(FilesDeps deps) {
    CommandTable t;

    // Each handler holds its own copy of `deps`, as it is called after file_commands has returned.
    t.push_back({"select_file", [deps](CommandCall& call) {
                     OpenFileDialog d;
                     if (auto opts = call.args.opt_record("options")) {
                         d.title = text_field(call.args, *opts, "title");
                         if (auto p = text_field(call.args, *opts, "defaultPath")) d.folder = call.args.no_nul("options", *p);
                         d.filters = filters_field(call.args, *opts, "options");
                     }
                     // Created once the arguments have been read, and shared because the callback
                     // outlives this handler.
                     auto pending = std::make_shared<Pending>(call.reply);
                     deps.dialogs.open_file(std::move(d), [pending](std::vector<std::filesystem::path> paths) {
                         pending->reply.resolve({{"canceled", paths.empty()}, {"filePath", path_or_null(paths)}});
                     });
                 }});

    // Works like select_file, but title and defaultPath are arguments of their own here and not
    // fields of an options record.
    t.push_back({"select_folder", [deps](CommandCall& call) {
                     FolderDialog d;
                     d.title = call.args.opt_text("title");
                     if (auto p = call.args.opt_os_text("defaultPath")) d.folder = *p;
                     auto pending = std::make_shared<Pending>(call.reply);
                     deps.dialogs.choose_folder(std::move(d), [pending](std::vector<std::filesystem::path> paths) {
                         pending->reply.resolve({{"canceled", paths.empty()}, {"folderPath", path_or_null(paths)}});
                     });
                 }});

    t.push_back({"save_file", [deps](CommandCall& call) {
                     const Args& a = call.args;
                     json opts = a.record("options");
                     auto artifact_id = text_field(a, opts, "artifactId");
                     // Tests whether content is present, not whether it has text: an empty string
                     // beside an artifactId is refused, a null is not.
                     if (artifact_id && field(opts, "content")) a.fail("options", "content and artifactId are exclusive");
                     std::string content = text_field(a, opts, "content").value_or("");
                     auto default_path = text_field(a, opts, "defaultPath");
                     // Called for its check alone; the value is used unchanged as the proposed
                     // name.
                     if (default_path) a.no_nul("options", *default_path);
                     auto filters = filters_field(a, opts, "options");
                     bool binary = bool_field(a, opts, "binary");
                     bool is_base64 = bool_field(a, opts, "isBase64");

                     // A stored body is opened before the dialog, so a bad id is told at once.
                     std::shared_ptr<StoredBody> stored;
                     if (artifact_id) {
                         try {
                             if (!deps.open_stored_body) throw std::runtime_error("Stored bodies are not available");
                             // The open descriptor travels with the callback, so the body stays
                             // readable while the dialog is up, even if its file is unlinked
                             // meanwhile.
                             stored = std::make_shared<StoredBody>(deps.open_stored_body(*artifact_id));
                         } catch (const std::exception& e) {
                             call.reply.resolve({{"success", false}, {"filePath", nullptr}, {"error", e.what()}});
                             return;
                         }
                     }

                     std::string bytes = content;
                     // isBase64 decodes even empty content, which gives an empty file. binary
                     // alone means base64 only when there is content. A stored body is copied as
                     // it is, whatever the two flags say.
                     if (!stored && (is_base64 || (binary && !content.empty()))) {
                         auto decoded = decode_base64(content);
                         if (!decoded) {
                             // Writing the text instead would report a file that is not what was asked for.
                             call.reply.resolve(
                                 {{"success", false}, {"filePath", nullptr}, {"error", "Invalid base64 content"}});
                             return;
                         }
                         bytes = std::move(*decoded);
                     }

                     SaveFileDialog d;
                     d.proposed_name = default_path;
                     d.filters = std::move(filters);
                     auto pending = std::make_shared<Pending>(call.reply);
                     // Shared so that copying the callback, and later the posted task, does not
                     // copy the whole body.
                     auto data = std::make_shared<std::string>(std::move(bytes));
                     auto executor = deps.executor;
                     deps.dialogs.save_file(std::move(d), [pending, data, stored, executor](
                                                              std::vector<std::filesystem::path> paths) {
                         if (paths.empty()) {
                             // Canceling leaves out the error key, which is how the caller can
                             // tell it from a failed write.
                             pending->reply.resolve({{"success", false}, {"filePath", nullptr}});
                             return;
                         }
                         // The dialog may answer on the UI thread; the write happens on the pool.
                         boost::asio::post(executor, [pending, data, stored, target = paths.front()] {
                             // `target` is captured by value because `paths` is gone by the time
                             // the task runs. The executor must still be running then; if the task
                             // is dropped unrun, Pending rejects the call.
                             std::string shown = display_path(target);
                             // An open stored body takes precedence over `data`, which is empty in
                             // that case. A result that tests true carries the error text.
                             auto err = stored ? replace_file(target, [&](int fd) { return stored->copy_to(fd); })
                                               : replace_file(target, *data);
                             if (err)
                                 pending->reply.resolve({{"success", false}, {"filePath", shown}, {"error", *err}});
                             else
                                 pending->reply.resolve({{"success", true}, {"filePath", shown}});
                         });
                     });
                 }});
    return t;
}

}  // namespace tivoro
