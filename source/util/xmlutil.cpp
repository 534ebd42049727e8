/*
 * Reads typed values from the attributes of rapidxml elements and logs parse errors. Each getter
 * looks its attribute up through FindAttribute, which also turns a null node or name into "not
 * found", and writes the result only after a hit.
 */
#include "util/xmlutil.h"

#include "systemlib/logger.h"

#include <cstdlib>

namespace
{
const rapidxml::xml_attribute<>* FindAttribute(const rapidxml::xml_node<>* node, const char* name)
{
    if (!node || !name)
        return nullptr;
    // rapidxml's own lookup with a name compares exactly (case-sensitive).
    return node->first_attribute(name);
}

// An attribute without a value reads as an empty text.
const char* ValueOf(const rapidxml::xml_attribute<>* attribute)
{
    return attribute->value_size() ? attribute->value() : "";
}
} // namespace

void LogXmlParseError(const char* message)
{
    // The message goes in as an argument, so a percent sign in it is not taken for a format.
    LogMessage(LOG_ERROR, LOG_GENERAL, "%s", message);
}

bool GetXmlAttributeU16(const rapidxml::xml_node<>* node, const char* name, uint16_t& value)
{
    const rapidxml::xml_attribute<>* attribute = FindAttribute(node, name);
    if (!attribute)
        return false;
    // atoi needs the terminator that rapidxml writes after values unless its flags turn that off.
    // The cast keeps the low 16 bits: "70000" gives 4464 and "-1" gives 65535.
    value = static_cast<uint16_t>(atoi(ValueOf(attribute)));
    return true;
}

bool GetXmlAttributeInt(const rapidxml::xml_node<>* node, const char* name, int32_t& value)
{
    const rapidxml::xml_attribute<>* attribute = FindAttribute(node, name);
    if (!attribute)
        return false;
    value = atoi(ValueOf(attribute));
    return true;
}

bool GetXmlAttributeULong(const rapidxml::xml_node<>* node, const char* name, uint32_t& value)
{
    const rapidxml::xml_attribute<>* attribute = FindAttribute(node, name);
    if (!attribute)
        return false;
    // The value is 32 bits wide on every platform the data files come from.
    value = static_cast<uint32_t>(strtoul(ValueOf(attribute), nullptr, 0));
    return true;
}

bool GetXmlAttributeString(const rapidxml::xml_node<>* node, const char* name, std::string& value)
{
    const rapidxml::xml_attribute<>* attribute = FindAttribute(node, name);
    if (!attribute)
        return false;
    // Copied by size, so this getter needs no terminator.
    value.assign(attribute->value(), attribute->value_size());
    return true;
}

bool GetXmlAttributeFloat(const rapidxml::xml_node<>* node, const char* name, float& value)
{
    const rapidxml::xml_attribute<>* attribute = FindAttribute(node, name);
    if (!attribute)
        return false;
    // atof follows the C locale's decimal separator: where that is a comma, "1.5" reads as 1.
    value = static_cast<float>(atof(ValueOf(attribute)));
    return true;
}
