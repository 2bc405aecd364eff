/*
 * Checks the menu containers and the MenuManager that stacks them, without a Lounge. A container
 * holds entries and a selected index, and is found by name in a registry shared by the whole
 * process. The manager opens containers by name, sends Next and Select to the topmost one, and
 * follows the chosen entry's target: a registered name opens that menu, "back" closes the current
 * one, and an empty or unknown name changes nothing. Drawing is checked by reading the canvas
 * back, where '~' marks an untouched cell.
 */
#include <gtest/gtest.h>

#include <string>

#include "CanvasProbe.hpp"
#include "Menu.hpp"
#include "MenuManager.hpp"

namespace {

using ZConsole::Color;

// Each test builds its menus under names of its own: the registry lives for the whole process.
Container* MakeMenu(const std::string& name, std::initializer_list<std::pair<const char*, const char*>> items,
                    int orientation = 1, int x = 0, int y = 0) {
    // There is no owner and the entries below get a null command, so choosing one does nothing but
    // follow its target.
    Container* c = Container::Create(nullptr, name);
    c->SetOrientation(orientation);
    c->SetOffset(x, y);
    for (const auto& item : items) c->AddSelectable(item.first, item.second, MenuCallback(nullptr));
    return c;
}

TEST(Container, SelectionWrapsAtBothEnds) {
    Container* three = MakeMenu("wrap3", {{"a", ""}, {"b", ""}, {"c", ""}});
    three->Next();
    three->Next();
    EXPECT_EQ(three->GetSelectedIndex(), 2);
    three->Next();
    EXPECT_EQ(three->GetSelectedIndex(), 0);
    three->Prev();
    EXPECT_EQ(three->GetSelectedIndex(), 2);
    EXPECT_EQ(three->GetSelected().label, "c");

    Container* one = MakeMenu("wrap1", {{"only", ""}});
    one->Next();
    EXPECT_EQ(one->GetSelectedIndex(), 0);
    one->Prev();
    EXPECT_EQ(one->GetSelectedIndex(), 0);

    // With no entries there is nothing to wrap round, so the index has to stay 0 and GetSelected
    // has to answer with an empty label instead of indexing the list.
    Container* none = MakeMenu("wrap0", {});
    none->Next();
    none->Prev();
    EXPECT_EQ(none->GetSelectedIndex(), 0);
    EXPECT_EQ(none->GetSelected().label, "");
}

TEST(Container, RegistryFindsByExactNameAndKeepsTheLastOfTwins) {
    Container* made = MakeMenu("findMe", {{"x", ""}});
    EXPECT_EQ(Container::Find("findMe"), made);
    // Names are compared with their case. "back" is a word the manager acts on, not a registered
    // menu.
    EXPECT_EQ(Container::Find("findme"), nullptr);
    EXPECT_EQ(Container::Find(""), nullptr);
    EXPECT_EQ(Container::Find("back"), nullptr);
    EXPECT_EQ(Container::Find("never made"), nullptr);
    EXPECT_EQ(Container::registry.count("never made"), 0u);  // a lookup adds nothing

    Container* first = MakeMenu("twin", {{"first", ""}});
    // The second registration takes over the name, but the first container is not destroyed, so
    // pointers to it stay valid.
    Container* second = MakeMenu("twin", {{"second", ""}});
    EXPECT_EQ(Container::Find("twin"), second);
    EXPECT_EQ(first->GetSelected().label, "first");  // still usable through its pointer
}

TEST(Container, EntriesKeepTheirKindOrderAndArgument) {
    Container* c = Container::Create(nullptr, "kinds");
    c->AddSelectable("plain", "somewhere", MenuCallback(nullptr));
    // Passing an int command with its argument makes the entry kind 1; the plain command above
    // makes kind 0.
    c->AddSelectable("with int", "", MenuIntCallback(nullptr), 4);
    ASSERT_EQ(c->GetItems().size(), 2u);
    EXPECT_EQ(c->GetItems()[0].kind, 0);
    EXPECT_EQ(c->GetItems()[0].target, "somewhere");
    EXPECT_EQ(c->GetItems()[1].kind, 1);
    EXPECT_EQ(c->GetItems()[1].argument, 4);
    c->GetItems()[0].Activate();  // a kind-0 entry without a command does nothing
}

TEST(MenuManager, StartsOpenOnlyWhenTheRootExists) {
    // No menu is registered under the empty name, so this manager starts closed.
    EXPECT_FALSE(MenuManager("").IsOpen());
    MakeMenu("rootMenu", {{"a", ""}});
    MenuManager rooted("rootMenu");
    EXPECT_TRUE(rooted.IsOpen());
    EXPECT_EQ(rooted.Depth(), 1u);
}

TEST(MenuManager, EnterOpensTargetsAndBackCloses) {
    MakeMenu("mmBar", {{"one", "mmDrop"}, {"two", "unregistered"}});
    MakeMenu("mmDrop", {{"stay", ""}, {"close", "back"}});
    MenuManager menus("");

    menus.Select();  // closed: nothing
    EXPECT_FALSE(menus.IsOpen());
    EXPECT_FALSE(menus.Back());

    menus.Open("mmBar");
    // "one" is selected and its target is registered, so "mmDrop" opens on top of the bar and
    // receives the calls that follow.
    menus.Select();
    EXPECT_EQ(menus.Depth(), 2u);
    menus.Select();  // target "": depth unchanged
    EXPECT_EQ(menus.Depth(), 2u);
    menus.Next();
    menus.Select();  // target "back": closes the drop-down
    EXPECT_EQ(menus.Depth(), 1u);

    // The drop-down is closed again, so this moves the bar from "one" to "two".
    menus.Next();
    menus.Select();  // a target that names nothing opens nothing
    EXPECT_EQ(menus.Depth(), 1u);

    menus.Open("unregistered");
    EXPECT_EQ(menus.Depth(), 1u);

    // Back reports whether it closed something: true for the last open menu, then false once none
    // is left.
    EXPECT_TRUE(menus.Back());
    EXPECT_FALSE(menus.Back());
    EXPECT_FALSE(menus.IsOpen());

    // Reopened menus keep their selection.
    menus.Open("mmBar");
    // The index belongs to the container and not to the manager, so closing the menu does not
    // reset it.
    EXPECT_EQ(Container::Find("mmBar")->GetSelectedIndex(), 1);
}

TEST(MenuManager, DrawsBarSideBySideAndDropDownsDownwards) {
    probe::FreshCanvas(40, 10);
    MakeMenu("drawBar", {{" File  ", "drawDrop"}, {" Edit  ", ""}, {" Help  ", ""}}, 0);
    MakeMenu("drawDrop", {{"one", ""}, {"two", ""}, {"three", ""}}, 1, 2, 1);
    MenuManager menus("");
    menus.SetSelectedColor(Color::Cyan);

    menus.Draw(0, 0, true);  // nothing open: nothing drawn
    EXPECT_EQ(probe::Row(0), std::string(40, '~'));

    menus.Open("drawBar");
    // Opens the drop-down under " File  "; the Next after it then moves from "one" to "two" inside
    // the drop-down, not along the bar.
    menus.Select();
    menus.Next();
    menus.Draw(0, 0, true);
    EXPECT_EQ(probe::Row(0, 0, 21), " File   Edit   Help  ~");
    // The drop-down's offset of (2, 1) puts its first entry at column 2 of row 1, with one more
    // row for each further entry.
    EXPECT_EQ(probe::Row(1, 0, 8), "~~one~~~~");
    EXPECT_EQ(probe::Row(2, 0, 8), "~~two~~~~");
    EXPECT_EQ(probe::Row(3, 0, 8), "~~three~~");
    // The bar keeps its selected entry highlighted under the open drop-down.
    EXPECT_EQ(probe::At(1, 0).color, Color::Cyan);
    EXPECT_EQ(probe::At(8, 0).color, Color::Gray);
    EXPECT_EQ(probe::At(2, 1).color, Color::Gray);
    EXPECT_EQ(probe::At(2, 2).color, Color::Cyan);

    probe::FreshCanvas(40, 10);
    menus.Draw(0, 0, false);  // only the active menu
    EXPECT_EQ(probe::Row(0), std::string(40, '~'));
    EXPECT_EQ(probe::Row(2, 0, 8), "~~two~~~~");

    probe::FreshCanvas(40, 10);
    menus.Draw(-2, 0, true);  // columns that work out negative are not drawn
    // " File  " would start at column -2 and is left out whole, not clipped, so columns 0 to 4
    // stay empty and " Edit  " starts at 7 - 2 = 5. The drop-down's column 2 becomes 0, so it is
    // still drawn.
    EXPECT_EQ(probe::Row(0, 0, 21), "~~~~~ Edit   Help  ~~~");
    EXPECT_EQ(probe::Row(2, 0, 3), "two~");

    Container* odd = MakeMenu("drawOdd", {{"x", ""}}, 2);
    // Enter takes the container itself rather than a name and puts it on top, so the draw below
    // concerns this menu alone.
    menus.Enter(odd);
    probe::FreshCanvas(40, 10);
    menus.Draw(0, 0, false);  // an unknown orientation draws nothing
    EXPECT_EQ(probe::Row(0), std::string(40, '~'));
}

}  // namespace
