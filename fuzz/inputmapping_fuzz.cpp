// libFuzzer target: any bytes as a stored control mapping. Loading it and
// converting it step by step (as saved controls are) must never crash,
// read out of bounds or loop, must leave the mapping untouched whenever the
// form is refused, and what it accepts must write back and read again as
// the same mapping. Its inputs then drive the keyboard's frame, whose
// tables stored codes must never index outside.
#include "inputlib/inputmapping.h"
#include "inputlib/keyboardmousedevice.h"
#include "inputlib/null/nullinput.h"
#include "inputlib/windowsinputmanager.h"
#include "util/datastream.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace
{
void Check(bool condition)
{
    if (!condition)
        abort();
}

std::vector<uint8_t> Stored(const InputMapping& mapping)
{
    std::vector<uint8_t> bytes;
    VectorWriter writer(bytes);
    mapping.Write(writer);
    return bytes;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const uint32_t length = static_cast<uint32_t>(size);
    InputMapping loaded;
    loaded.SetInput(7, new DigitalInput(69));
    const std::vector<uint8_t> before = Stored(loaded);
    MemoryReader reader(length, data);
    if (!loaded.Load(reader))
        Check(Stored(loaded) == before);

    // The conversion chain, as the saved controls climb it: every step
    // either converts one version up or ends.
    InputMapping upgraded;
    std::vector<uint8_t> form(data, data + size);
    for (int step = 0;; ++step)
    {
        Check(step < 3);
        MemoryReader in(static_cast<uint32_t>(form.size()), form.data());
        std::vector<uint8_t> out;
        VectorWriter writer(out);
        const InputMapping::UpgradeResult result = upgraded.Upgrade(in, writer);
        if (result != InputMapping::UpgradeResult::Converted)
        {
            if (result == InputMapping::UpgradeResult::Current)
            {
                InputMapping again;
                MemoryReader back(static_cast<uint32_t>(out.size()), out.data());
                Check(again.Load(back));
                Check(Stored(again) == Stored(upgraded));
            }
            break;
        }
        form.swap(out);
    }

    NullInputWindow window;
    WindowsInputManager manager(60.0f, &window);
    InputDevice& device = *manager.GetDevice(0);
    device.SetMapping(upgraded);
    InputFrame frame;
    manager.GetMergedInputFrame(frame);
    for (uint32_t slot = 0; slot < InputMapping::NumSlots; ++slot)
    {
        InputDescription description;
        device.DescribeInput(upgraded.GetInput(slot), description);
    }
    return 0;
}
