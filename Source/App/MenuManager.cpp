/*
 * Keeps the path of open menus as a stack of pointers it does not own. Select resolves the chosen
 * item's target and hands it to Enter, which runs the item's command and then pushes the target or
 * pops on "back". Draw paints the stack without changing it.
 */
#include "MenuManager.hpp"

#include <vector>

MenuManager::MenuManager(std::string rootName)
    : selectedColor(ZConsole::Color::DarkMagenta), unselectedColor(ZConsole::Color::Gray) {
    // An unknown root name leaves the stack empty, which counts as closed.
    if (Container* root = Container::Find(rootName)) stack.push(root);
}

// If a menu is already open, its selected item's command runs first, as in Select.
void MenuManager::Open(std::string name) { Enter(Container::Find(name)); }

void MenuManager::Select() {
    if (!IsOpen()) return;
    // Looked up before the item's command runs: the command may move or replace menus.
    Enter(Container::Find(stack.top()->GetSelected().target));
}

void MenuManager::Enter(Container* container) {
    if (IsOpen()) stack.top()->GetSelected().Activate();
    if (container) {
        stack.push(container);
    } else if (IsOpen() && stack.top()->GetSelected().target == "back") {
        stack.pop();
    }
}

// Closes the top menu without running a command; the root can be closed this way too.
bool MenuManager::Back() {
    if (!IsOpen()) return false;
    stack.pop();
    return true;
}

void MenuManager::Next() {
    if (IsOpen()) stack.top()->Next();
}

void MenuManager::Prev() {
    if (IsOpen()) stack.top()->Prev();
}

bool MenuManager::IsOpen() { return !stack.empty(); }

unsigned MenuManager::Depth() { return static_cast<unsigned>(stack.size()); }

void MenuManager::SetSelectedColor(ZConsole::Color color) { selectedColor = color; }

void MenuManager::Draw(int x, int y, bool drawAll) {
    if (!IsOpen()) return;
    std::stack<Container*> tempStack = stack;
    std::vector<Container*> newStack;  // top first
    while (!tempStack.empty()) {
        newStack.push_back(tempStack.top());
        tempStack.pop();
    }
    // Bottom first, so the active menu lies over the others where they overlap.
    std::size_t first = drawAll ? newStack.size() : 1;
    // Counts down to index 0, the active menu. Without drawAll it starts at 1, so only that menu
    // is drawn.
    for (std::size_t n = first; n-- > 0;) {
        Container* c = newStack[n];
        const int orientation = c->GetOrientation();
        if (orientation != 0 && orientation != 1) continue;
        const auto& items = c->GetItems();
        int column = x + c->GetXOffset();
        int row = y + c->GetYOffset();
        for (std::size_t i = 0; i < items.size(); ++i) {
            int state = static_cast<int>(i) == c->GetSelectedIndex() ? 0 : 1;
            int itemX = column;
            int itemY = orientation == 1 ? row + static_cast<int>(i) : row;
            // Cells left of or above the canvas are skipped, since a negative value would turn
            // into a huge unsigned one.
            if (itemX >= 0 && itemY >= 0)
                DrawItem(static_cast<unsigned>(itemX), static_cast<unsigned>(itemY), items[i].label, state);
            // Labels follow each other without a gap: lengths 6 and 8 put the third item at column
            // 14.
            if (orientation == 0) column += static_cast<int>(items[i].label.size());
        }
    }
}

void MenuManager::DrawItem(unsigned x, unsigned y, std::string text, int state) {
    if (state == 0)
        ZConsole::DrawString(text.c_str(), static_cast<float>(x), static_cast<float>(y), selectedColor);
    else if (state == 1)
        ZConsole::DrawString(text.c_str(), static_cast<float>(x), static_cast<float>(y), unselectedColor);
}
