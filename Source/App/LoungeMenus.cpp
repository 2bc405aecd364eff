/*
 * Builds the menu tree and holds the callbacks its entries run. The bar's entries name the
 * drop-down containers, and entries in those name further containers or call back into Lounge,
 * some with a number that picks an info box or a visualizer. The names tie the tree together, so a
 * container and the entries that lead to it must be renamed in step. The left and right handlers
 * tell HandleKey whether they moved between drop-downs.
 */
#include <cstdlib>

#include "DJ.hpp"
#include "Lounge.hpp"

namespace {
// Only the bar with one drop-down open has neighbours: close it, step along the bar, open the next.
bool StepDropDown(MenuManager& menus, void (MenuManager::*step)()) {
    if (menus.Depth() != 2) return false;
    // The step has to act on the bar, so the drop-down closes first. With File open, a right step
    // goes back to the bar, moves to Edit and opens its list.
    menus.Back();
    (menus.*step)();
    menus.Select();
    return true;
}
}  // namespace

bool Lounge::MenuLeft() { return StepDropDown(menus, &MenuManager::Prev); }

bool Lounge::MenuRight() { return StepDropDown(menus, &MenuManager::Next); }

void Lounge::BuildMenus() {
    const MenuCallback none = nullptr;

    Container* bar = Container::Create(this, "menuDefualt");
    bar->SetOrientation(0);
    bar->AddSelectable(" File  ", "menuFile", none);
    bar->AddSelectable(" Edit  ", "menuEdit", none);
    bar->AddSelectable(" Help  ", "menuHelp", none);

    Container* file = Container::Create(this, "menuFile");
    file->SetOrientation(1);
    // Each bar label is 7 characters wide, padding included, so the drop-downs start at 2, 9 and
    // 16. A label of another width shifts the offsets after it.
    file->SetOffset(2, 1);
    file->AddSelectable("Open", "menuHelpInfoBox", &Lounge::ShowInfoBox, 4);
    file->AddSelectable("Hide", "", &Lounge::HideMenus);
    file->AddSelectable("Quit", "", &Lounge::Quit);

    Container* edit = Container::Create(this, "menuEdit");
    edit->SetOrientation(1);
    edit->SetOffset(9, 1);
    edit->AddSelectable("Edit Config", "", &Lounge::ShowInfoBox, 5);
    edit->AddSelectable("Reset Config", "", &Lounge::ResetConfig);
    edit->AddSelectable("Set Visualizer", "menuVisualizerSelection", &Lounge::ShowInfoBox, 6);
    edit->AddSelectable("Next Visualizer", "", &Lounge::NextVisualizer);
    edit->AddSelectable("Prev Visualizer", "", &Lounge::PrevVisualizer);
    edit->AddSelectable("Force Clearscreen", "", &Lounge::ForceClearScreen);

    Container* help = Container::Create(this, "menuHelp");
    help->SetOrientation(1);
    help->SetOffset(16, 1);
    help->AddSelectable("About", "menuHelpInfoBox", &Lounge::ShowInfoBox, 1);
    help->AddSelectable("Keyboard Commands", "menuHelpInfoBox", &Lounge::ShowInfoBox, 2);
    help->AddSelectable("Config Info", "menuHelpInfoBox", &Lounge::ShowInfoBox, 3);

    // Boxes 1 to 4 share this one container, so its entry must suit them all.
    Container* infoBox = Container::Create(this, "menuHelpInfoBox");
    infoBox->SetOrientation(0);
    infoBox->AddSelectable("[ Ok ]", "back", &Lounge::CloseInfoBox);

    // The offset is set where the visualizer box is drawn, so the list stands inside it.
    Container* visualizers = Container::Create(this, "menuVisualizerSelection");
    visualizers->SetOrientation(1);
    // Needs a live DJ, which is why the constructor creates it before calling this.
    const auto registry = dj->GetVisualizers();
    // The position in the registry is what SelectVisualizer receives, so its order must still be
    // the same when an entry is chosen.
    for (std::size_t i = 0; i < registry.size(); ++i)
        visualizers->AddSelectable(registry[i].name, "", &Lounge::SelectVisualizer, static_cast<int>(i));

    menus.SetSelectedColor(ZConsole::Color::Cyan);
}

// exit does not unwind the stack, so a Lounge held in a local variable is not destroyed on this
// path.
void Lounge::Quit() { std::exit(0); }

void Lounge::ForceClearScreen() { ZConsole::ScreenClear(); }

// The menus are still busy with the selection that called this. Run closes every level in the next
// frame, before it reads new keys.
void Lounge::HideMenus() { hideMenusRequested = true; }

void Lounge::CloseInfoBox() { infoBoxVisible = false; }

// Settings are read once at start-up and the file is the user's to edit, so there is nothing to reset.
void Lounge::ResetConfig() {}

void Lounge::ShowInfoBox(int kind) { SetInfoBox(kind); }

void Lounge::NextVisualizer() {
    if (dj) dj->NextVisualizer();
}

void Lounge::PrevVisualizer() {
    if (dj) dj->PreviousVisualizer();
}

void Lounge::SelectVisualizer(int index) {
    if (!dj) return;
    const auto registry = dj->GetVisualizers();
    // The registry is fetched afresh here, so the index stored with the entry is checked against
    // its present size.
    if (index < 0 || static_cast<std::size_t>(index) >= registry.size()) return;
    std::string name = registry[index].name;
    dj->SetVisualizer(name);
}
