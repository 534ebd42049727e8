/*
 * Keeps a list of timed requests and sends the device the largest magnitude among them, but only
 * when it differs from the level last sent. Add and Remove edit the list alone, so the motor
 * follows at the next Update, Clear or Enable, which end in Apply.
 */
#include "inputlib/vibrator.h"

#include "inputlib/inputdevice.h"
#include "systemlib/assert.h"
#include "systemlib/logger.h"

#include <algorithm>

Vibration::Vibration(uint32_t id, double duration, double magnitude, bool persistent)
    : mId(id), mDuration(duration), mMagnitude(std::clamp(magnitude, 0.0, 1.0)), mPersistent(persistent)
{
    VASSERT(0.0 < duration);
    VASSERT(0.0 <= magnitude);
    VASSERT(1.0 >= magnitude);
}

Vibrator::Vibrator(InputDevice* device) : mDevice(device)
{
    VASSERT(NULL != device);
}

void Vibrator::Add(const Vibration& vibration)
{
    // Ids are not compared here: two requests with one id both stay, and Remove later takes out
    // both.
    if (!mEnabled)
        return;
    if (vibration.mDuration > 0.0)
        mEntries.push_back({0.0f, vibration});
    else
        LogMessage(LOG_INFO, LOG_GENERAL, "Vibrator::Add -- Invalid duration: %.2f for vibration id: %d",
                   vibration.mDuration, static_cast<int>(vibration.mId));
}

void Vibrator::Remove(uint32_t id)
{
    if (!mEnabled)
        return;
    const size_t before = mEntries.size();
    mEntries.erase(std::remove_if(mEntries.begin(), mEntries.end(),
                                  [id](const Entry& entry) { return entry.mVibration.mId == id; }),
                   mEntries.end());
    if (mEntries.size() == before)
        LogMessage(LOG_INFO, LOG_GENERAL, "Vibrator::Remove could not find Vibration %d! %d effects on stack.",
                   static_cast<int>(id), static_cast<int>(mEntries.size()));
}

void Vibrator::Update(double dt)
{
    if (!mEnabled)
        return;
    for (Entry& entry : mEntries)
        entry.mElapsed += static_cast<float>(dt);
    // The test is strict: a 0.5 second request stepped by 0.25 is still there after two steps and
    // goes on the third.
    mEntries.erase(std::remove_if(mEntries.begin(), mEntries.end(),
                                  [](const Entry& entry) {
                                      return !entry.mVibration.mPersistent &&
                                             entry.mElapsed > entry.mVibration.mDuration;
                                  }),
                   mEntries.end());
    Apply();
}

void Vibrator::Clear()
{
    mEntries.clear();
    Apply();
}

void Vibrator::Enable(bool enabled)
{
    mEnabled = enabled;
    // Dropped in both directions, so enabling starts with no request. Apply has to run here when
    // disabling, because Update returns early from then on and would leave the motor at its last
    // level.
    mEntries.clear();
    Apply();
}

void Vibrator::Apply()
{
    double level = 0.0;
    for (const Entry& entry : mEntries)
    {
        level = std::max(level, entry.mVibration.mMagnitude);
        if (level >= 1.0)
            break;
    }
    // Exact comparison works because a level is either 0 or a copy of a stored magnitude. With 0.3
    // and 0.7 active the device gets 0.7, then 0.3 once the stronger one expires.
    if (level == mLevel)
        return;
    VASSERT(NULL != mDevice);
    mDevice->SetVibration(level);
    mLevel = level;
}
