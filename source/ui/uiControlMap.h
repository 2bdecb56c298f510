// A menu screen's index from control name to widget with a type tag. The tag's dynamic type
// (UIRTTI<T>) tells the caller which engine widget struct the widget is, before it uses it as
// that type. Names compare byte for byte; the first control added under a name wins. The map
// owns the tags, never the widgets (their windows own them). This one map uses a standard-library
// hash map. Used only from the UI's serialised entry points; no locking.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

struct AG_Widget;

class zadUIControlMap {
public:
    class UIRTTIBase {
    public:
        virtual ~UIRTTIBase() = default;
        virtual UIRTTIBase* Clone() const = 0;
    };
    template <typename T>
    class UIRTTI final : public UIRTTIBase {
    public:
        UIRTTIBase* Clone() const override { return new (std::nothrow) UIRTTI<T>(); }
    };

    zadUIControlMap() = default;
    ~zadUIControlMap();
    zadUIControlMap(const zadUIControlMap&) = delete;
    zadUIControlMap& operator=(const zadUIControlMap&) = delete;

    // Clears the slot and stores a new empty map in it.
    static void Create(std::unique_ptr<zadUIControlMap>& slot);
    // Names the widget (the toolkit's naming rule) and enters it; the map takes the tag. A name
    // already present keeps its first entry and the new tag is deleted.
    void AddControl(AG_Widget* widget, const char* name, UIRTTIBase* tag);
    // The widget of the name (its tag into *tag), or null leaving *tag as it was.
    AG_Widget* FindControl(const char* name, UIRTTIBase** tag) const;
    size_t Count() const { return m_map.size(); }

private:
    struct Entry {
        std::string name;
        AG_Widget* widget;
        UIRTTIBase* tag;
    };
    struct Hash {
        size_t operator()(const std::string& name) const;
    };
    std::unordered_map<std::string, Entry, Hash> m_map{8};
};

// Whether the tag is exactly UIRTTI<T>.
template <typename T>
bool UI_ControlIs(const zadUIControlMap::UIRTTIBase* tag)
{
    return tag != nullptr && dynamic_cast<const zadUIControlMap::UIRTTI<T>*>(tag) != nullptr;
}
