#pragma once

// The metrics client: the game's reports to the metrics service and the
// sink for messages to a web front end. One object per process, made by the
// application; the null back-end (null/nullnetwork.h) sends nothing.

#include "systemlib/polymorphicbase.h"

#include <string>

class MetricsClient : public PolymorphicBase
{
public:
    // The key that names the game to the metrics service ("clientKey").
    virtual std::string GetClientKey() const = 0;
    // A metrics body to the metric-write address (no answer is looked at).
    virtual void PostMetric(const std::string& body) = 0;
    // A metrics body to the analysis address.
    virtual void PostAnalysis(const std::string& body) = 0;
    // A message for the web front end.
    virtual void SendJSMessage(const std::string& message) = 0;
};
