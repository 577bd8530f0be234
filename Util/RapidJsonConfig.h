#pragma once
// The one place where RapidJSON is configured; include this instead of any rapidjson header.
//
// RapidJSON's asserts (wrong value type, member access on a non-object, ...) abort the program by
// default. Here they throw a byte-string text instead, so that no input and no slip can end
// the program. SimpleJson also checks types before it reads, so these throws are a last line of
// defence, not the way failures are reported. The definition must come before the first inclusion of
// a rapidjson header in a translation unit.

#include <string>

#if defined(RAPIDJSON_RAPIDJSON_H_) && !defined(VIDMORA_RAPIDJSON_CONFIGURED)
#error "Util/RapidJsonConfig.h must be included before any rapidjson header"
#endif
#define VIDMORA_RAPIDJSON_CONFIGURED 1

// An expression, so that it is valid wherever RapidJSON puts an assert.
#define RAPIDJSON_ASSERT(x) \
    ((x) ? static_cast<void>(0) : throw std::string("RapidJSON: assertion failed: " #x))

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
