/*
 * Stores, reads and deletes secrets with libsecret's synchronous calls, keyed by service and
 * account. Each operation builds the same attribute table, makes one blocking call and turns the
 * outcome into a StoreResult, keeping a missing entry apart from a failure. The three operations
 * do not call check_names themselves, so the names have to be checked beforehand.
 */
#include "platform/linux/secret_credential_store.h"

#include <libsecret/secret.h>

#include "lib/app_config.h"
#include "lib/utf8.h"

namespace tivoro {

namespace {

const SecretSchema* schema() {
    // Static storage keeps the returned pointer valid for the life of the program.
    static const SecretSchema s = {
        // Matching by attributes alone keeps entries reachable from other tools.
        "com.quillbend.tivoro.Credential",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &s;
}

// Owns the attribute table for the length of one call. The keys are string literals, so the table
// has no destructor for them, while the values are copies it releases with g_free. Copying is
// deleted because a second owner would drop the same reference twice.
struct Attributes {
    GHashTable* table;
    Attributes(const std::string& service, const std::string& account)
        : table(g_hash_table_new_full(g_str_hash, g_str_equal, nullptr, g_free)) {
        // g_strdup stops at the first NUL, so "a\0b" would be filed as "a"; check_names rejects
        // such a name.
        g_hash_table_insert(table, const_cast<char*>("service"), g_strdup(service.c_str()));
        g_hash_table_insert(table, const_cast<char*>("account"), g_strdup(account.c_str()));
    }
    ~Attributes() { g_hash_table_unref(table); }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;
};

// Takes ownership of error and copies its message before freeing it. The fallback covers a null
// error or one without a message.
std::string take_error(GError* error, const char* fallback) {
    std::string text = error && error->message ? error->message : fallback;
    if (error) g_error_free(error);
    return text;
}

}  // namespace

std::optional<std::string> SecretCredentialStore::check_names(const std::string& service, const std::string& account) {
    // D-Bus strings: UTF-8 without NUL.
    for (const auto* name : {&service, &account}) {
        if (name->find('\0') != std::string::npos) return std::string("Attribute value contains a NUL character");
        if (!is_valid_utf8(*name)) return std::string("Attribute value is not valid UTF-8");
    }
    return std::nullopt;
}

StoreResult SecretCredentialStore::get(const std::string& service, const std::string& account) {
    Attributes attrs(service, account);
    GError* error = nullptr;
    SecretValue* value = secret_password_lookupv_binary_sync(schema(), attrs.table, nullptr, &error);
    if (error) return StoreResult::failed(take_error(error, "credential store lookup failed"));
    // Null without an error means that nothing matched.
    if (!value) return StoreResult::no_entry();
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    // The bytes belong to value, so they are copied before the unref. Copying by length keeps any
    // embedded NUL.
    std::string secret(bytes ? bytes : "", bytes ? length : 0);
    secret_value_unref(value);
    if (!is_valid_utf8(secret)) return StoreResult::failed("The stored secret is not valid UTF-8 text");
    return StoreResult::ok(std::move(secret));
}

StoreResult SecretCredentialStore::set(const std::string& service, const std::string& account,
                                       const std::string& secret) {
    Attributes attrs(service, account);
    std::string label = std::string(config::kProductName) + ": " + account;
    SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    GError* error = nullptr;
    gboolean ok = secret_password_storev_binary_sync(schema(), attrs.table, SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                     value, nullptr, &error);
    secret_value_unref(value);
    // The fallback text is used if the call reports failure without filling in error.
    if (!ok || error) return StoreResult::failed(take_error(error, "credential store refused the secret"));
    return StoreResult::ok();
}

StoreResult SecretCredentialStore::remove(const std::string& service, const std::string& account) {
    Attributes attrs(service, account);
    GError* error = nullptr;
    gboolean removed = secret_password_clearv_sync(schema(), attrs.table, nullptr, &error);
    if (error) return StoreResult::failed(take_error(error, "credential store delete failed"));
    // FALSE with no error means there was no matching item to delete.
    return removed ? StoreResult::ok() : StoreResult::no_entry();
}

}  // namespace tivoro
