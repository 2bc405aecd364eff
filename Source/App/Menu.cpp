/*
 * Holds the named menus, their items and the position of the selection. Containers enter a
 * registry shared by the whole process and are found there by name, which is how an item's target
 * leads to another menu. Next and Prev move the selection, GetSelected copies the chosen item out,
 * and Activate on that copy runs its command on the owner.
 */
#include "Menu.hpp"

#include <utility>

std::map<std::string, Container*> Container::registry;

Selectable::Selectable(std::string label, std::string target, Lounge* owner, MenuIntCallback intCallback, int argument)
    : label(std::move(label)), target(std::move(target)), owner(owner), kind(1), callback(nullptr),
      intCallback(intCallback), argument(argument) {}

Selectable::Selectable(std::string label, std::string target, Lounge* owner, MenuCallback callback)
    : label(std::move(label)), target(std::move(target)), owner(owner), kind(0), callback(callback),
      intCallback(nullptr), argument(0) {}

// Only the member pointer is called here, so Lounge need not be complete.
void Selectable::Activate() {
    if (kind == 0) {
        // The placeholder from GetSelected has no callback, so activating it does nothing. The int
        // variant below is called unchecked and needs a real pointer.
        if (callback) (owner->*callback)();
    } else if (kind == 1) {
        (owner->*intCallback)(argument);
    }
}

Container* Container::Create(Lounge* owner, std::string name) {
    Container* container = new Container(name, owner);
    Register(name, container);
    return container;
}

// A name registered twice leads to the newer container from then on; the older one is not deleted,
// and pointers already held to it stay valid.
void Container::Register(std::string name, Container* container) { registry[name] = container; }

Container* Container::Find(std::string name) {
    auto found = registry.find(name);
    return found == registry.end() ? nullptr : found->second;
}

Container::Container(std::string name, Lounge* owner)
    : selectedIndex(0), name(std::move(name)), orientation(1), xOffset(0), yOffset(0), owner(owner) {}

void Container::AddSelectable(std::string label, std::string target, MenuIntCallback intCallback, int argument) {
    items.emplace_back(std::move(label), std::move(target), owner, intCallback, argument);
}

void Container::AddSelectable(std::string label, std::string target, MenuCallback callback) {
    items.emplace_back(std::move(label), std::move(target), owner, callback);
}

void Container::Next() {
    if (items.empty()) return;
    ++selectedIndex;
    // Wraps around: with three items, index 2 steps to 3 and so back to 0.
    if (selectedIndex > static_cast<int>(items.size()) - 1) selectedIndex = 0;
}

void Container::Prev() {
    if (items.empty()) return;
    if (selectedIndex == 0)
        selectedIndex = static_cast<int>(items.size()) - 1;
    else
        --selectedIndex;
}

Selectable Container::GetSelected() {
    // Gives callers an item even for an empty menu, so they can read its label and target without
    // a check.
    if (items.empty()) return Selectable("", "", owner, MenuCallback(nullptr));
    return items[selectedIndex];
}

int Container::GetSelectedIndex() { return selectedIndex; }
std::vector<Selectable>& Container::GetItems() { return items; }
int Container::GetOrientation() { return orientation; }
int Container::GetXOffset() { return xOffset; }
int Container::GetYOffset() { return yOffset; }
void Container::SetOrientation(int orientation) { this->orientation = orientation; }
void Container::SetOffset(int x, int y) {
    xOffset = x;
    yOffset = y;
}
