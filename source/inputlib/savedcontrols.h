#pragma once

// Saved controls: one device's current mapping as a text the scripts keep
// (base64 of u32 5, then the mapping's stored form), found again by the
// device's key (the hash of its name) whatever index the device has.

#include <cstddef>
#include <cstdint>
#include <string>

namespace Input
{
class IInputManager;

constexpr uint32_t SavedControlsVersion = 5;
// The most bytes a saved text holds before encoding.
constexpr size_t MaxSavedControlsBytes = 4096;

// The device's key, text and enabled flag (the keyboard and mouse, index
// 0, always enabled); 0, "" and false past the devices.
void SaveControls(const IInputManager& input, uint32_t index, uint32_t& key, std::string& text, bool& enabled);
// Restores the saved mapping on the device with that key and sets its
// enabled flag (index 0 stays enabled). False, with nothing changed, for an
// unknown key or a text that is not saved controls (damaged, too long, of
// an unknown version).
bool LoadSavedControls(IInputManager& input, uint32_t key, const std::string& text, bool enabled);
} // namespace Input
