#pragma once

#include <memory>
#include <string>

#include <graphics/Color.h>
#include <uikit/View.h>

namespace ui {

class ImageView;
class Label;
class TableView;

// The platform's values of the cell enumerations.
enum class TableViewCellStyle { Default = 0, Value1 = 1, Value2 = 2, Subtitle = 3 };
enum class TableViewCellSelectionStyle { None = 0, Blue = 1, Gray = 2 };
enum class TableViewCellAccessoryType { None = 0, DisclosureIndicator = 1, DetailDisclosureButton = 2, Checkmark = 3 };
enum class TableViewCellEditingStyle { None = 0, Delete = 1, Insert = 2 };
enum class TableViewCellSeparatorStyle { None = 0, SingleLine = 1, SingleLineEtched = 2 };

// The states a cell passes through (willTransitionToState / didTransitionToState), bit values
// as the platform's.
using TableViewCellStateMask = unsigned;
namespace TableViewCellState {
constexpr TableViewCellStateMask Default = 0;
constexpr TableViewCellStateMask ShowingEditControl = 1u << 0;
constexpr TableViewCellStateMask ShowingDeleteConfirmation = 1u << 1;
} // namespace TableViewCellState

// One row of a table, in the manner of the platform's table cell: a content view (where
// subclasses put their views) with the text, detail and image views of the cell's style, an
// accessory on the right, a background and a selected background, and in editing mode the
// delete or insert circle on the left and the reorder grip on the right. Highlight and selection
// show the selected background and turn the labels and images of the content view to their
// highlighted look (unless the selection style is none, but for a row the keyboard has marked:
// the keyboard's place always shows).
//
// The table that shows the cell owns it (as a subview) and keeps it in its reuse queue while it
// is off screen; `m_table` is a raw back pointer that the table sets and clears. Touches on the
// cell go to the table, which decides between highlight, selection, swipe, edit controls and
// reordering. Grouped tables draw each cell as part of a rounded white group. Main thread only.
class TableViewCell : public View {
public:
    static constexpr double kEditControlWidth = 32;
    static constexpr double kReorderControlWidth = 32;
    static constexpr double kGroupedInset = 10;

    // Where a cell stands in its group (grouped tables draw the corners by it).
    enum class GroupPosition { None, Single, Top, Middle, Bottom };

    [[nodiscard]] static std::shared_ptr<TableViewCell> create(TableViewCellStyle style = TableViewCellStyle::Default,
        std::string reuseIdentifier = {});
    // The platform's initWithStyle:reuseIdentifier:.
    [[nodiscard]] static std::shared_ptr<TableViewCell> initWithStyle(TableViewCellStyle style, std::string reuseIdentifier)
    {
        return create(style, std::move(reuseIdentifier));
    }
    ~TableViewCell() override;

    [[nodiscard]] TableViewCellStyle style() const { return m_style; }
    [[nodiscard]] const std::string& reuseIdentifier() const { return m_reuseIdentifier; }

    [[nodiscard]] const std::shared_ptr<View>& contentView() const { return m_contentView; }
    [[nodiscard]] const std::shared_ptr<Label>& textLabel() const { return m_textLabel; }
    // Null in the default style, which has no detail.
    [[nodiscard]] const std::shared_ptr<Label>& detailTextLabel() const { return m_detailTextLabel; }
    [[nodiscard]] const std::shared_ptr<ImageView>& imageView() const { return m_imageView; }

    // The fill of the cell (white by default): a grouped cell fills its rounded part of the
    // group with it, a plain one its whole rectangle. Hides View's setter on purpose, so that the
    // layer of a grouped cell stays clear outside the rounded corners.
    [[nodiscard]] cg::Color backgroundColor() const { return m_fillColor; }
    void setBackgroundColor(const cg::Color& color);

    // Replace the drawn background (null: the default one).
    [[nodiscard]] const std::shared_ptr<View>& backgroundView() const { return m_backgroundView; }
    void setBackgroundView(std::shared_ptr<View> view);
    // Shown while highlighted or selected (null: the gradient of the selection style).
    [[nodiscard]] const std::shared_ptr<View>& selectedBackgroundView() const { return m_selectedBackgroundView; }
    void setSelectedBackgroundView(std::shared_ptr<View> view);

    [[nodiscard]] TableViewCellAccessoryType accessoryType() const { return m_accessoryType; }
    void setAccessoryType(TableViewCellAccessoryType type);
    // A custom accessory in place of the type's (kept at its own size).
    [[nodiscard]] const std::shared_ptr<View>& accessoryView() const { return m_accessoryView; }
    void setAccessoryView(std::shared_ptr<View> view);
    [[nodiscard]] TableViewCellAccessoryType editingAccessoryType() const { return m_editingAccessoryType; }
    void setEditingAccessoryType(TableViewCellAccessoryType type);
    [[nodiscard]] const std::shared_ptr<View>& editingAccessoryView() const { return m_editingAccessoryView; }
    void setEditingAccessoryView(std::shared_ptr<View> view);

    [[nodiscard]] TableViewCellSelectionStyle selectionStyle() const { return m_selectionStyle; }
    void setSelectionStyle(TableViewCellSelectionStyle style);

    [[nodiscard]] bool isSelected() const { return m_selected; }
    void setSelected(bool selected) { setSelected(selected, false); }
    virtual void setSelected(bool selected, bool animated);
    [[nodiscard]] bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted) { setHighlighted(highlighted, false); }
    virtual void setHighlighted(bool highlighted, bool animated);
    // Set by the table while its selection is the keyboard's (TableView::moveThroughRowsFromKeyboard):
    // the selected look then shows whatever the selection style, as a switch row's or a drawn
    // card's style is none, so that the user sees which row Return acts on.
    [[nodiscard]] bool isMarkedByKeyboard() const { return m_markedByKeyboard; }
    void setMarkedByKeyboard(bool marked);

    [[nodiscard]] bool isEditing() const { return m_editing; }
    void setEditing(bool editing) { setEditing(editing, false); }
    virtual void setEditing(bool editing, bool animated);
    // The editing style the table gave the row (shown while editing).
    [[nodiscard]] TableViewCellEditingStyle editingStyle() const { return m_editingStyle; }
    [[nodiscard]] bool showingDeleteConfirmation() const { return m_showingDeleteConfirmation; }
    // Kept for the platform's interface; the grip shows in editing mode for every row the data
    // source can move.
    [[nodiscard]] bool showsReorderControl() const { return m_showsReorderControl; }
    void setShowsReorderControl(bool shows);
    [[nodiscard]] bool shouldIndentWhileEditing() const { return m_shouldIndentWhileEditing; }
    void setShouldIndentWhileEditing(bool indent);
    [[nodiscard]] int indentationLevel() const { return m_indentationLevel; }
    void setIndentationLevel(int level);
    [[nodiscard]] double indentationWidth() const { return m_indentationWidth; }
    void setIndentationWidth(double width);

    // Around changes of the editing controls and the delete confirmation.
    virtual void willTransitionToState(TableViewCellStateMask state);
    virtual void didTransitionToState(TableViewCellStateMask state);
    // Called by the table before it hands the cell out again from its reuse queue: leaves
    // selection, highlight, editing and the delete confirmation.
    virtual void prepareForReuse();

    // Hit areas, in the cell's bounds (empty when not shown).
    [[nodiscard]] cg::Rect editControlRect() const;
    [[nodiscard]] cg::Rect reorderControlRect() const;
    [[nodiscard]] cg::Rect deleteConfirmationRect() const;
    [[nodiscard]] cg::Rect accessoryRect() const;
    // The title on the delete confirmation button.
    [[nodiscard]] const std::string& deleteConfirmationTitle() const { return m_deleteTitle; }

    [[nodiscard]] GroupPosition groupPosition() const { return m_groupPosition; }

    void layoutSubviews() override;
    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;
    [[nodiscard]] std::string className() const override { return "TableViewCell"; }
    [[nodiscard]] std::string describeExtra() const override;

    TableViewCell(TableViewCellStyle style, std::string reuseIdentifier);

private:
    friend class TableView;

    // Set by the table.
    void setTable(TableView* table) { m_table = table; }
    void setTableAppearance(GroupPosition position, TableViewCellSeparatorStyle separatorStyle, const cg::Color& separatorColor);
    void setEditingStyleAndReorder(TableViewCellEditingStyle style, bool canMove);
    void showDeleteConfirmation(bool show, std::string title, bool animated);
    void transitionEditingState(bool animated, TableViewCellStateMask oldState);
    [[nodiscard]] TableViewCellStateMask currentState() const;
    void updateHighlightLook();
    [[nodiscard]] bool showsSelectedLook() const;
    void setHighlightOnSubviews(View& view, bool highlighted);
    void ensureSelectedBackground();
    [[nodiscard]] TableViewCellAccessoryType shownAccessoryType() const;
    [[nodiscard]] std::shared_ptr<View> shownAccessoryView() const;
    void layoutLabels(cg::Size contentSize);

    TableView* m_table { nullptr };
    // Whether a table has given the cell a row's shape yet (a new cell has the default one).
    bool m_placedByTable { false };
    TableViewCellStyle m_style;
    std::string m_reuseIdentifier;
    std::shared_ptr<View> m_contentView;
    std::shared_ptr<Label> m_textLabel;
    std::shared_ptr<Label> m_detailTextLabel;
    std::shared_ptr<ImageView> m_imageView;
    cg::Color m_fillColor { cg::Color::whiteColor() };

    std::shared_ptr<View> m_defaultBackground;
    std::shared_ptr<View> m_backgroundView;
    std::shared_ptr<View> m_selectedBackgroundView;
    std::shared_ptr<View> m_defaultSelectedBackground;
    std::shared_ptr<View> m_builtInAccessory;
    std::shared_ptr<View> m_accessoryView;
    std::shared_ptr<View> m_editingAccessoryView;
    std::shared_ptr<View> m_shownAccessory;
    std::shared_ptr<View> m_editControl;
    std::shared_ptr<View> m_reorderControl;
    std::shared_ptr<View> m_deleteButton;

    TableViewCellAccessoryType m_accessoryType { TableViewCellAccessoryType::None };
    TableViewCellAccessoryType m_editingAccessoryType { TableViewCellAccessoryType::None };
    TableViewCellSelectionStyle m_selectionStyle { TableViewCellSelectionStyle::Blue };
    TableViewCellEditingStyle m_editingStyle { TableViewCellEditingStyle::Delete };
    GroupPosition m_groupPosition { GroupPosition::None };
    TableViewCellSeparatorStyle m_separatorStyle { TableViewCellSeparatorStyle::SingleLine };
    cg::Color m_separatorColor { cg::Color::colorWithWhite(0.88) };
    std::string m_deleteTitle;
    bool m_selected { false };
    bool m_highlighted { false };
    bool m_markedByKeyboard { false };
    bool m_editing { false };
    bool m_canMove { false };
    bool m_showingDeleteConfirmation { false };
    bool m_showsReorderControl { false };
    bool m_shouldIndentWhileEditing { true };
    int m_indentationLevel { 0 };
    double m_indentationWidth { 10 };
};

} // namespace ui
