/*
 * Stores each named control with its tag in a hash map and frees the tags when an entry is refused
 * or the map dies.
 */
#include "ui/uiControlMap.h"

#include "ui/toolkit/agGui.h"

size_t zadUIControlMap::Hash::operator()(const std::string& name) const
{
    uint32 h = 0;
    for (char c : name) {
        // Wraps modulo 2^32: "ab" gives 97 * 65599 + 98 = 6363201. Bytes from 0x80 up are added as
        // negative numbers.
        h = h * 65599u + uint32(int32(static_cast<signed char>(c)));
    }
    return h;
}

zadUIControlMap::~zadUIControlMap()
{
    for (auto& item : m_map) {
        delete item.second.tag;
    }
}

void zadUIControlMap::Create(std::unique_ptr<zadUIControlMap>& slot)
{
    slot.reset();
    slot.reset(new zadUIControlMap());
}

void zadUIControlMap::AddControl(AG_Widget* widget, const char* name, UIRTTIBase* tag)
{
    const std::string key = name != nullptr ? name : "";
    if (widget != nullptr) {
        AG_ObjectSetName(widget, "%s", key.c_str());
    }
    // The tag already belongs to the map, so it is deleted on a duplicate name and also when the
    // insertion throws.
    try {
        const auto result = m_map.emplace(key, Entry{key, widget, tag});
        if (!result.second) {
            delete tag;
        }
    } catch (...) {
        delete tag;
        throw;
    }
}

AG_Widget* zadUIControlMap::FindControl(const char* name, UIRTTIBase** tag) const
{
    const auto it = m_map.find(name != nullptr ? name : "");
    if (it == m_map.end()) {
        return nullptr;
    }
    if (tag != nullptr) {
        *tag = it->second.tag;
    }
    return it->second.widget;
}
