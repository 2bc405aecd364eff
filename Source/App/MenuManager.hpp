#pragma once
#include <stack>
#include <string>

#include "Menu.hpp"
#include "ZConsole.hpp"

// The stack of open menus: the bottom is the bar, the top the menu the keys act on.
class MenuManager {
public:
    explicit MenuManager(std::string rootName);

    void Open(std::string name);
    void Select();
    // Runs the active menu's selected item, then opens container (or closes on "back").
    void Enter(Container* container);
    bool Back();
    void Next();
    void Prev();
    bool IsOpen();
    unsigned Depth();
    void SetSelectedColor(ZConsole::Color color);
    void Draw(int x, int y, bool drawAll);
    void DrawItem(unsigned x, unsigned y, std::string text, int state);

private:
    std::stack<Container*> stack;
    ZConsole::Color selectedColor;
    ZConsole::Color unselectedColor;
};
