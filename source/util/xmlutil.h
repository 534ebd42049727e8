#pragma once

// The engine builds rapidxml with exceptions: without them a parse error is
// followed by an assertion that release builds compile out, and the parser
// runs on over the bad text.
#ifdef RAPIDXML_NO_EXCEPTIONS
#error "rapidxml must be built with exceptions; use ParseXmlText"
#endif
#include <rapidxml/rapidxml.hpp>

#include <cstdint>
#include <string>

// Logs an XML parse error the way the parser's error hook does: the message
// with "%s" at level 2 on the general channel.
void LogXmlParseError(const char* message);

// Parses a zero-terminated text in place into doc (the text must outlive the
// document). A malformed text is logged and answers false, leaving doc empty,
// so the caller can fail the load.
template <int Flags = 0>
bool ParseXmlText(rapidxml::xml_document<>& doc, char* text)
{
    try
    {
        doc.template parse<Flags>(text);
        return true;
    }
    catch (const rapidxml::parse_error& error)
    {
        LogXmlParseError(error.what());
        doc.clear();
        return false;
    }
}

// Typed readers of an element's first attribute with exactly that name
// (case-sensitive). False, with value unchanged, when there is none; a value
// that is not a number converts to 0.

// Decimal integer, narrowed to 16 bits.
bool GetXmlAttributeU16(const rapidxml::xml_node<>* node, const char* name, uint16_t& value);
// Decimal integer.
bool GetXmlAttributeInt(const rapidxml::xml_node<>* node, const char* name, int32_t& value);
// Unsigned integer with base detection ("0x" hexadecimal, a leading 0 octal).
bool GetXmlAttributeULong(const rapidxml::xml_node<>* node, const char* name, uint32_t& value);
// The value's characters.
bool GetXmlAttributeString(const rapidxml::xml_node<>* node, const char* name, std::string& value);
// Decimal floating point, narrowed to 32 bits.
bool GetXmlAttributeFloat(const rapidxml::xml_node<>* node, const char* name, float& value);
