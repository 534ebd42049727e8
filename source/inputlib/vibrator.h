#pragma once

// Timed vibration requests of one device, mixed into one motor level: the
// largest magnitude among the active requests.

#include <cstddef>
#include <cstdint>
#include <vector>

class InputDevice;

struct Vibration
{
    // Asserts a positive duration and a magnitude in [0, 1].
    Vibration(uint32_t id, double duration, double magnitude, bool persistent = false);

    uint32_t mId;
    double mDuration; // seconds
    double mMagnitude;
    // A persistent vibration does not expire.
    bool mPersistent;
};

class Vibrator
{
public:
    explicit Vibrator(InputDevice* device);

    // Each does nothing while disabled.
    void Add(const Vibration& vibration);
    void Remove(uint32_t id);
    // Advances every request by dt seconds and drops the expired ones.
    void Update(double dt);
    void Clear();
    // Stores the flag and drops every request.
    void Enable(bool enabled);

    bool IsEnabled() const { return mEnabled; }
    double GetLevel() const { return mLevel; }
    size_t GetCount() const { return mEntries.size(); }

private:
    struct Entry
    {
        float mElapsed;
        Vibration mVibration;
    };
    // Hands the device the new level when it changed.
    void Apply();

    std::vector<Entry> mEntries;
    InputDevice* mDevice;
    bool mEnabled = true;
    double mLevel = 0.0;
};
