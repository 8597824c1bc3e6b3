/*
 * Selects the options whose names the lookup does not find and writes them to the process
 * environment; passing the lookup in lets the selection run against other sources.
 */
#include "platform/linux/web_engine_options.h"

#include <glib.h>

#include <cstdlib>

namespace tivoro {

namespace {

constexpr WebEngineOption kOptions[] = {
    {"Malloc", "1"},
};

}  // namespace

std::vector<WebEngineOption> web_engine_options_to_set(EnvironmentLookup lookup) {
    std::vector<WebEngineOption> out;
    for (const auto& option : kOptions)
        if (!lookup(option.name)) out.push_back(option);
    return out;
}

void choose_web_engine_options() {
    for (const auto& option : web_engine_options_to_set([](const char* name) -> const char* { return std::getenv(name); }))
        g_setenv(option.name, option.value, FALSE);
}

}  // namespace tivoro
