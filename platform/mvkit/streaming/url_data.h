#pragma once
// MVDataWithContentsOfURL: the whole contents of a network location (http, https and whatever else
// libavformat reads), read now on the calling thread. Each wait on the network lasts at most `timeout`
// seconds; contents larger than `maximumBytes` are refused rather than read on.
#include "platform/basekit/error.h"
#include "platform/basekit/url.h"

#include <cstddef>
#include <optional>
#include <string>

std::optional<std::string> MVDataWithContentsOfURL(
    const HXURL& url, size_t maximumBytes, double timeout, HXError* outError);
