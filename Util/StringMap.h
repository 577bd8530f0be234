#pragma once
#include <map>
#include <string>

// An ordered map from text key to text value, keys compared byte by byte. The form of JSON objects,
// media information, encoder parameters, settings and server replies.
using StringMap = std::map<std::string, std::string>;
