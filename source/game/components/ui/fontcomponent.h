#pragma once

// Names fonts for the text components: registers an alias for a font that
// the renderer's font manager has already loaded. It keeps nothing of its
// own; one on any entity serves the whole game, and a second one registers
// into the same font manager. Main thread only.

#include "simlib/component.h"
#include "systemlib/resourcemanager.h"

class FontComponent : public Component
{
public:
    static ::ComponentID ComponentID();
    ::ComponentID GetTypeId() const override { return ComponentID(); }
    const char* GetName() const override { return "Font"; }

    // The alias now names the loaded font of that name, replacing what it
    // named; INVALID_RESOURCE_HANDLE (also registered) when no font of that
    // name is loaded, or in a run without a renderer. Answers the handle.
    ResourceHandle RegisterFont(const char* fontName, const char* alias);
};
