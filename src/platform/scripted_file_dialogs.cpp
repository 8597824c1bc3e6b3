/*
 * Answers file dialogs from a queue on disk without showing anything. Each dialog method packs its
 * kind and its options into a request, and answer() does the rest: it takes the first entry,
 * writes the shortened queue back, logs the exchange and passes the resulting paths to `done`. The
 * queue is read anew for each dialog, so it can be refilled while the program runs. `done` is
 * called on the caller's own thread, before the dialog method returns.
 */
#include "platform/scripted_file_dialogs.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "lib/atomic_write.h"
#include "lib/utf8.h"

namespace tivoro {

using json = nlohmann::json;

struct ScriptedFileDialogs::Request {
    std::string kind;
    json facts;
};

namespace {

json filters_json(const std::vector<FileFilter>& filters) {
    json out = json::array();
    for (const auto& f : filters) out.push_back({{"name", f.name}, {"extensions", f.extensions}});
    return out;
}

json opt(const std::optional<std::string>& s) { return s ? json(*s) : json(nullptr); }
json opt_path(const std::optional<std::filesystem::path>& p) {
    return p ? json(utf8_lossy(p->string())) : json(nullptr);
}

// Characters outside the alphabet, such as padding and line breaks, are skipped, and leftover bits
// that do not fill a byte are dropped. "QUI=" gives 16, 20, 8: after 12 bits the top 8 are 65 (A),
// after 6 more the next 8 are 66 (B), and 2 bits remain unused.
std::string decode_base64(const std::string& in) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned buf = 0;
    int bits = 0;
    for (char c : in) {
        auto pos = alphabet.find(c);
        if (pos == std::string::npos) continue;
        buf = (buf << 6) | static_cast<unsigned>(pos);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((buf >> bits) & 0xFF));
        }
    }
    return out;
}

}  // namespace

ScriptedFileDialogs::ScriptedFileDialogs(std::filesystem::path queue, std::optional<std::filesystem::path> log)
    : queue_(std::move(queue)), log_(std::move(log)) {}

void ScriptedFileDialogs::answer(const Request& request, DialogDone done) {
    json entry;
    {
        // Held from reading the queue to writing the log, so two dialogs at once cannot take the
        // same entry. It is released before `done` runs, so a callback may open another dialog
        // without a deadlock.
        std::lock_guard lock(mutex_);
        json queue = json::array();
        {
            std::ifstream in(queue_);
            if (in) {
                std::stringstream text;
                text << in.rdbuf();
                // With exceptions off, malformed text gives a discarded value, which is not an
                // array and so becomes an empty queue.
                queue = json::parse(text.str(), nullptr, false);
                if (!queue.is_array()) queue = json::array();
            }
        }
        if (!queue.empty()) {
            entry = queue.front();
            queue.erase(queue.begin());
            (void)replace_file(queue_, queue.dump(-1, ' ', false, json::error_handler_t::replace));
        }
        if (log_) {
            json line = request.facts;
            line["kind"] = request.kind;
            line["answer"] = entry;
            std::ofstream out(*log_, std::ios::app);
            out << line.dump(-1, ' ', false, json::error_handler_t::replace) << "\n";
        }
    }

    // Stays empty, meaning cancelled, unless the entry supplies a path; "cancel" itself is not
    // looked at.
    std::vector<std::filesystem::path> paths;
    if (entry.is_object()) {
        // The entry is already off the queue, so a mismatch uses it up.
        if (entry.contains("expect") && entry["expect"] != request.kind) {
            done({});
            return;
        }
        if (entry.value("close", false)) return;  // `done` is dropped unanswered
        if (entry.contains("path") && entry["path"].is_string()) paths.emplace_back(entry["path"].get<std::string>());
        if (entry.contains("pathBase64") && entry["pathBase64"].is_string())
            paths.emplace_back(decode_base64(entry["pathBase64"].get<std::string>()));
        if (entry.contains("paths") && entry["paths"].is_array())
            for (const auto& p : entry["paths"])
                if (p.is_string()) paths.emplace_back(p.get<std::string>());
    }
    done(std::move(paths));
}

void ScriptedFileDialogs::open_file(OpenFileDialog d, DialogDone done) {
    answer({"open",
            {{"title", opt(d.title)}, {"folder", opt_path(d.folder)}, {"filters", filters_json(d.filters)},
             {"multiple", d.multiple}}},
           std::move(done));
}

void ScriptedFileDialogs::choose_folder(FolderDialog d, DialogDone done) {
    answer({"folder", {{"title", opt(d.title)}, {"folder", opt_path(d.folder)}}}, std::move(done));
}

void ScriptedFileDialogs::save_file(SaveFileDialog d, DialogDone done) {
    answer({"save",
            {{"title", opt(d.title)}, {"proposedName", opt(d.proposed_name)}, {"filters", filters_json(d.filters)}}},
           std::move(done));
}

}  // namespace tivoro
