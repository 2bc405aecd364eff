#pragma once
#include <map>
#include <string>
#include <vector>

class Lounge;

using MenuCallback = void (Lounge::*)();
using MenuIntCallback = void (Lounge::*)(int);

// One menu entry: a label, the container its choice opens ("back" closes, "" opens nothing) and a
// command on the owner.
class Selectable {
public:
    Selectable(std::string label, std::string target, Lounge* owner, MenuIntCallback intCallback, int argument);
    Selectable(std::string label, std::string target, Lounge* owner, MenuCallback callback);

    void Activate();

    std::string label;
    std::string target;
    Lounge* owner;
    int kind;
    MenuCallback callback;
    MenuIntCallback intCallback;
    int argument;
};

// A named menu. Containers are made once and live until exit; items refer to them by name.
class Container {
public:
    static Container* Create(Lounge* owner, std::string name);
    static void Register(std::string name, Container* container);
    static Container* Find(std::string name);

    Container(std::string name, Lounge* owner);

    void AddSelectable(std::string label, std::string target, MenuIntCallback intCallback, int argument);
    void AddSelectable(std::string label, std::string target, MenuCallback callback);

    void Next();
    void Prev();
    // A copy, because choosing an item may rebuild what it came from.
    Selectable GetSelected();
    int GetSelectedIndex();
    std::vector<Selectable>& GetItems();
    int GetOrientation();
    int GetXOffset();
    int GetYOffset();
    void SetOrientation(int orientation);
    void SetOffset(int x, int y);

    static std::map<std::string, Container*> registry;

private:
    int selectedIndex;
    std::string name;
    std::vector<Selectable> items;
    int orientation;  // 1 vertical, 0 horizontal
    int xOffset;
    int yOffset;
    Lounge* owner;
};
