/*
 * Wraps caller-supplied JSON in a small object and returns it as compact text. Both builders parse
 * first, so a bad text ends the call with the output empty. The parsed value then joins a string
 * member, and one shared step dumps and frees the tree.
 */
#include "gamelib/metricsbody.h"

#include "systemlib/logger.h"

#include <jansson.h>

#include <cstdlib>

namespace
{
json_t* ParseValue(const std::string& text)
{
    json_error_t error;
    // JSON_DECODE_ANY also admits bare scalars, so the text 5 gives "metricData":5.
    json_t* value = json_loadb(text.data(), text.size(), JSON_DECODE_ANY, &error);
    if (!value)
        LogMessage(LOG_WARNING, LOG_NETWORK, "Metrics data refused: not JSON (%s at %d)", error.text, error.position);
    return value;
}

// Dumps the object (members in insertion order) and releases it.
bool DumpAndRelease(json_t* object, std::string& out)
{
    char* text = object ? json_dumps(object, JSON_COMPACT | JSON_PRESERVE_ORDER) : nullptr;
    // Runs before the failure check so the tree is freed either way; json_decref accepts null.
    json_decref(object);
    if (!text)
        return false;
    out = text;
    free(text);
    return true;
}
} // namespace

bool BuildMetricsBody(const std::string& clientKey, const std::string& metricData, std::string& out)
{
    out.clear();
    json_t* data = ParseValue(metricData);
    if (!data)
        return false;
    json_t* body = json_object();
    json_object_set_new(body, "clientKey", json_stringn(clientKey.data(), clientKey.size()));
    // Takes over the reference to data, so releasing body frees both.
    json_object_set_new(body, "metricData", data);
    return DumpAndRelease(body, out);
}

bool BuildHardwareStatsData(const std::string& user, const std::string& surveyJson, std::string& out)
{
    out.clear();
    json_t* survey = ParseValue(surveyJson);
    if (!survey)
        return false;
    json_t* object = json_object();
    json_object_set_new(object, "user", json_stringn(user.data(), user.size()));
    json_object_set_new(object, "sysinfo", survey);
    return DumpAndRelease(object, out);
}
