/*
 * Converts a device's mapping to and from base64 text. Saving writes the version and then the
 * mapping; loading finds the device by its name hash, upgrades the decoded bytes on a scratch
 * mapping until they are current, and only then hands them to the device.
 */
#include "inputlib/savedcontrols.h"

#include "inputlib/inputdevice.h"
#include "inputlib/inputmanager.h"
#include "systemlib/base64.h"
#include "systemlib/logger.h"
#include "util/datastream.h"

#include <vector>

namespace
{
// Two conversions at most lead to the current version; more passes mean a
// text that never settles.
constexpr int kMaxPasses = 4;

// Sets index only when a device matches. If two devices share a name hash, the lower index wins.
InputDevice* FindByKey(const Input::IInputManager& input, uint32_t key, uint32_t& index)
{
    for (uint32_t id = 0; id < input.GetNumDevices(); ++id)
        if (InputDevice* device = input.GetDevice(id))
            if (device->GetNameHash() == key)
            {
                index = id;
                return device;
            }
    return nullptr;
}
} // namespace

void Input::SaveControls(const IInputManager& input, uint32_t index, uint32_t& key, std::string& text, bool& enabled)
{
    // The outputs are cleared first, so an index past the devices or an empty device slot leaves
    // them at 0, "" and false.
    key = 0;
    text.clear();
    enabled = false;
    const InputDevice* device = index < input.GetNumDevices() ? input.GetDevice(index) : nullptr;
    if (!device)
        return;
    std::vector<uint8_t> bytes;
    VectorWriter writer(bytes);
    writer.WriteU32(SavedControlsVersion);
    device->SaveMapping(writer);
    key = device->GetNameHash();
    // A mapping over the limit leaves the text empty, while key and enabled are still filled in.
    if (bytes.size() <= MaxSavedControlsBytes)
        text = Base64Encode(bytes.data(), bytes.size());
    enabled = index == 0 || device->IsEnabled();
}

bool Input::LoadSavedControls(IInputManager& input, uint32_t key, const std::string& text, bool enabled)
{
    uint32_t index = 0;
    InputDevice* device = FindByKey(input, key, index);
    if (!device)
        return false;
    const std::string decoded = Base64Decode(text);
    if (decoded.size() > MaxSavedControlsBytes)
    {
        LogMessage(LOG_INFO, LOG_GENERAL, "LoadControls: a saved text of %zu bytes is refused", decoded.size());
        return false;
    }
    // Older forms are converted a step at a time on a scratch mapping, so
    // that a text failing halfway leaves the device as it was; a step that
    // fails ends the conversion and the load.
    std::vector<uint8_t> bytes(decoded.begin(), decoded.end());
    InputMapping scratch = device->GetMapping();
    for (int pass = 0;; ++pass)
    {
        MemoryReader reader(static_cast<uint32_t>(bytes.size()), bytes.data());
        uint32_t version = 0;
        // The version word stays at SavedControlsVersion through each pass; the mapping behind it
        // is what Upgrade converts. Passes 0 to 3 may convert, and reaching pass 4 fails the load.
        if (pass == kMaxPasses || !reader.ReadU32(version) || version != SavedControlsVersion)
            return false;
        std::vector<uint8_t> next;
        VectorWriter writer(next);
        writer.WriteU32(version);
        const InputMapping::UpgradeResult result = scratch.Upgrade(reader, writer);
        if (result == InputMapping::UpgradeResult::Failed)
        {
            LogMessage(LOG_INFO, LOG_GENERAL, "LoadControls: the saved controls of %s are not readable",
                       device->GetName());
            return false;
        }
        // The swap comes before the test for Current, so the bytes loaded below are the ones
        // Upgrade wrote in the last pass.
        bytes.swap(next);
        if (result == InputMapping::UpgradeResult::Current)
            break;
    }
    MemoryReader reader(static_cast<uint32_t>(bytes.size()), bytes.data());
    uint32_t version = 0;
    if (!reader.ReadU32(version) || version != SavedControlsVersion || !device->LoadMapping(reader))
        return false;
    // Reached only after LoadMapping succeeded, so a refused text never alters the enabled flag.
    device->SetEnabled(index == 0 || enabled);
    return true;
}
