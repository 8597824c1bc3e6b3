/*
 * The Linux UrlOpener: stateless, built on GIO's default-application launch.
 */
#pragma once
#include "platform/url_opener.h"

namespace tivoro {

class GioUrlOpener : public UrlOpener {
public:
    std::optional<std::string> open(const std::string& uri) override;
};

}  // namespace tivoro
