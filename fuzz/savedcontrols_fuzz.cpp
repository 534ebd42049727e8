// libFuzzer target: any bytes as saved controls, both as the text itself
// and as the decoded form (encoded here), loaded on the keyboard and on a
// pad. A text that is refused leaves the device's mapping and enabled flag
// as they were; one that loads saves again to a text that loads to the same
// mapping. Nothing may crash, read out of bounds or loop.
#include "inputlib/inputdevice.h"
#include "inputlib/null/nullinput.h"
#include "inputlib/savedcontrols.h"
#include "inputlib/windowsinputmanager.h"
#include "systemlib/base64.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace
{
void Check(bool condition)
{
    if (!condition)
        abort();
}

std::string Saved(const WindowsInputManager& manager, uint32_t index, bool* enabled = nullptr)
{
    uint32_t key = 0;
    std::string text;
    bool on = false;
    Input::SaveControls(manager, index, key, text, on);
    if (enabled)
        *enabled = on;
    return text;
}

void Try(WindowsInputManager& manager, uint32_t index, const std::string& text)
{
    InputDevice& device = *manager.GetDevice(index);
    device.SetEnabled(true);
    const std::string before = Saved(manager, index);
    if (!Input::LoadSavedControls(manager, device.GetNameHash(), text, false))
    {
        Check(Saved(manager, index) == before);
        Check(device.IsEnabled());
        return;
    }
    Check(device.IsEnabled() == (index == 0));
    const std::string after = Saved(manager, index);
    Check(Input::LoadSavedControls(manager, device.GetNameHash(), after, true));
    Check(Saved(manager, index) == after);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NullInputWindow window;
    WindowsInputManager manager(60.0f, &window);
    const std::string raw(reinterpret_cast<const char*>(data), size);
    const std::string encoded = Base64Encode(data, size);
    for (uint32_t index : {0u, 1u})
    {
        Try(manager, index, raw);
        Try(manager, index, encoded);
    }
    return 0;
}
