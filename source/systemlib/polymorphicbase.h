#pragma once

// Common base whose only virtual operation is the destructor, so owners can
// delete through a base pointer.
class PolymorphicBase
{
public:
    virtual ~PolymorphicBase() = default;
};
