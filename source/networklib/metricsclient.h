#pragma once

// The metrics client: the addresses of the metrics service and the key that
// names the game to it, read by the report senders (the Sim script class),
// which post their bodies through the HTTP client; and the sink for messages
// to a web front end. One object per process, made by the application; the
// null back-end (null/nullnetwork.h) has no addresses, so nothing is sent.

#include "systemlib/polymorphicbase.h"

#include <string>

class MetricsClient : public PolymorphicBase
{
public:
    // The key that names the game to the metrics service ("clientKey").
    virtual std::string GetClientKey() const = 0;
    // Where profile statistics and the hardware report are posted; empty
    // when none is configured.
    virtual std::string GetMetricWriteUrl() const = 0;
    // Where statistics queries are posted; empty when none is configured.
    virtual std::string GetAnalysisUrl() const = 0;
    // A message for the web front end.
    virtual void SendJSMessage(const std::string& message) = 0;
};
