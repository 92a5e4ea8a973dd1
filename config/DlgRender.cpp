/*
 * Builds the graphics settings page and keeps its controls, a RenderSettings copy in members_, and
 * "render.ini" in step. kBoxes ties each check box to one int32_t member, so readControls,
 * writeControls and copyRecordToMembers each handle every box in the same loop. Box clicks and the
 * two quality lists call syncPresetSelection, which reads the controls back and selects the preset
 * row that matches, or "カスタム". Choosing a preset calls applyRenderPreset, which writes its values
 * and refreshes the boxes with signals blocked, so neither handler re-enters the other. The
 * resolution list is rebuilt from enumerateDisplayModes whenever the full-screen box changes.
 */
#include "DlgRender.h"

#include "ConfigUi.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

using tolvik::RenderSettings;

namespace {

struct BoxInfo {
    int id;
    const char* caption;
    // Pointer to the RenderSettings member the box shows; it is applied as members_.*field.
    int32_t RenderSettings::*field;
    bool syncsPreset;  // a click re-selects the matching preset
};

// Check boxes bound to members (the full-screen box 1018 is read directly).
constexpr BoxInfo kBoxes[] = {
    {1003, "影描画", &RenderSettings::Shadow, true},
    {1013, "水面表現", &RenderSettings::Water, true},
    {1011, "環境FX", &RenderSettings::EnvEffect, true},
    {1012, "グレア", &RenderSettings::Glare, true},
    {1014, "HDRレンダリング", &RenderSettings::HDR, true},
    {1004, "ShaderModel3.0の使用", &RenderSettings::SM30, true},
    {1005, "多光源", &RenderSettings::ManyLight, true},
    {1006, "多光源＋シャドウ", &RenderSettings::ManyShadow, true},
    {1020, "被写界深度", &RenderSettings::DOF, true},
    {1016, "フレームレート表示", &RenderSettings::DispFPS, true},
    {1019, "アンチエイリアス(SMAA)", &RenderSettings::SMAA, false},
    {1017, "Windows Aero 無効化", &RenderSettings::DisableAero, false},
};

// The members a preset sets, in the column order of kPresets.
constexpr int32_t RenderSettings::*kPresetFields[] = {
    &RenderSettings::Shadow,    &RenderSettings::Water,      &RenderSettings::EnvEffect, &RenderSettings::Glare,
    &RenderSettings::HDR,       &RenderSettings::SM30,       &RenderSettings::ManyLight, &RenderSettings::ManyShadow,
    &RenderSettings::DOF,       &RenderSettings::Star,       &RenderSettings::SSAO,
};
using Preset = std::array<int32_t, std::size(kPresetFields)>;

// Presets "低", "中", "高", "最高" (list indexes 1 to 4).
constexpr std::array<Preset, 4> kPresets = {{
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0},
    {1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1},
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2},
}};

// Collects the kPresetFields members of a record in table order, so the result can be compared
// with a kPresets row using ==.
Preset presetOf(const RenderSettings& settings)
{
    Preset values{};
    for (size_t field = 0; field < values.size(); ++field) {
        values[field] = settings.*kPresetFields[field];
    }
    return values;
}

// The fixed windowed choices, in ascending order; all are 16:9, so none gets the "(非推奨)" suffix.
constexpr std::array<std::pair<int, int>, 7> kWindowedSizes = {{
    {640, 360}, {800, 450}, {1024, 576}, {1280, 720}, {1440, 810}, {1600, 900}, {1920, 1080},
}};

// Width must be a multiple of 16, so the integer division is exact: 1920 * 1080 passes (1920 / 16
// * 9 = 1080) and 1366 * 768 fails (1366 % 16 = 6).
bool isWide16x9(int width, int height)
{
    return width % 16 == 0 && height == width / 16 * 9;
}

// Same test for 16:10: 1920 * 1200 passes (120 * 10 = 1200).
bool isWide16x10(int width, int height)
{
    return width % 16 == 0 && height == width / 16 * 10;
}

// The object name is the numeric id, which is how checkBox() and the control ids in the header
// find these widgets.
QComboBox* makeList(QWidget* parent, int id, const QStringList& items)
{
    auto* list = new QComboBox(parent);
    list->setObjectName(QString::number(id));
    list->addItems(items);
    return list;
}

}  // namespace

CDlgRender::CDlgRender(std::unique_ptr<qe::RenderDevice> device, std::string settingsFolder, QWidget* parent)
    : QWidget(parent), device_(std::move(device)), settingsFolder_(std::move(settingsFolder))
{
    createControls();
}

CDlgRender::~CDlgRender() = default;

RenderSettings CDlgRender::defaultSettings(bool lowEnd)
{
    if (lowEnd) {
        // Positional values in RenderSettings member order; this record is used only when lowEnd
        // is set.
        return {800, 450, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0};
    }
    return {1024, 576, 0, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 0, 1, 1, 1};
}

QString CDlgRender::resolutionText(int width, int height)
{
    // Anything not 16:9 is marked, e.g. 1920 * 1200 gives "1920 * 1200  (非推奨)", while 1280 * 720
    // gives "1280 * 720".
    const char* suffix = isWide16x9(width, height) ? "" : "  (非推奨)";
    return QString::asprintf("%d * %d%s", width, height, suffix);
}

QCheckBox* CDlgRender::checkBox(int id) const
{
    // Finds a box by the object name set in createControls; every kBoxes id is given one there, so
    // lookups after construction find a widget.
    return findChild<QCheckBox*>(QString::number(id));
}

void CDlgRender::createControls()
{
    setFont(tolvik::pageFont());
    setMinimumSize(tolvik::dialogUnitsToPixels(247, 186));
    resolutionList_ = makeList(this, 1001, {});
    presetList_ = makeList(this, 1002, {"カスタム", "低", "中", "高", "最高"});
    const QStringList qualities = {"無効", "中", "高"};
    ssaoList_ = makeList(this, 1010, qualities);
    starList_ = makeList(this, 1015, qualities);
    fullScreenBox_ = new QCheckBox("フルスクリーン表示", this);
    fullScreenBox_->setObjectName("1018");

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("画面解像度", this));
    auto* resolutionRow = new QHBoxLayout;
    resolutionRow->addWidget(resolutionList_, 1);
    resolutionRow->addWidget(fullScreenBox_);
    layout->addLayout(resolutionRow);

    auto* group = new QGroupBox("画質オプション", this);
    auto* grid = new QGridLayout(group);
    grid->addWidget(new QLabel("画質プリセット", group), 0, 0);
    grid->addWidget(presetList_, 0, 1);
    // Boxes fill two columns, left then right; the row moves down after every second box, so the
    // 12 boxes take rows 1 to 6.
    int row = 1;
    int column = 0;
    for (const BoxInfo& info : kBoxes) {
        auto* box = new QCheckBox(info.caption, group);
        box->setObjectName(QString::number(info.id));
        grid->addWidget(box, row, column);
        // Only the box with id 1017 gets a note label, placed under it in the next row.
        if (info.id == 1017) {
            grid->addWidget(new QLabel("(ゲーム中のみ)", group), row + 1, column);
        }
        column = 1 - column;
        row += column == 0 ? 1 : 0;
        if (info.syncsPreset) {
            connect(box, &QCheckBox::clicked, this, [this] { syncPresetSelection(); });
        } else {
            // No handler of its own: the click is read into its member at once so
            // that a later write of the controls keeps it.
            connect(box, &QCheckBox::clicked, this, [this] { readControls(); });
        }
    }
    // After the loop row is 7 (the 1017 note sits there); skipping 2 puts the SSAO list in row 9
    // and the star list in row 10.
    row += 2;
    grid->addWidget(new QLabel("SSAO品質", group), row, 0);
    grid->addWidget(ssaoList_, row, 1);
    grid->addWidget(new QLabel("スターFX品質", group), row + 1, 0);
    grid->addWidget(starList_, row + 1, 1);
    layout->addWidget(group);
    layout->addStretch(1);

    connect(ssaoList_, &QComboBox::currentIndexChanged, this, [this] { syncPresetSelection(); });
    connect(starList_, &QComboBox::currentIndexChanged, this, [this] { syncPresetSelection(); });
    connect(presetList_, &QComboBox::currentIndexChanged, this, [this] { applyRenderPreset(); });
    // A full-screen toggle replaces the whole resolution list, so the current resolution choice is
    // reset to that list's default.
    connect(fullScreenBox_, &QCheckBox::clicked, this,
            [this] { rebuildResolutionList(fullScreenBox_->isChecked()); });
}

void CDlgRender::readControls()
{
    for (const BoxInfo& info : kBoxes) {
        // Every box is stored as 0 or 1, whatever value the member held before.
        members_.*info.field = checkBox(info.id)->isChecked() ? 1 : 0;
    }
    // A list with no selection stores -1 here.
    members_.SSAO = ssaoList_->currentIndex();
    members_.Star = starList_->currentIndex();
}

void CDlgRender::writeControls()
{
    for (const BoxInfo& info : kBoxes) {
        QCheckBox* box = checkBox(info.id);
        // Blocking keeps setChecked from firing the box's signals, so writing the controls never
        // re-runs preset matching.
        const QSignalBlocker blocker(box);
        box->setChecked(members_.*info.field != 0);
    }
    const QSignalBlocker ssaoBlocker(ssaoList_);
    const QSignalBlocker starBlocker(starList_);
    // An out-of-range quality, e.g. 3 in a 3-entry list, leaves the list with no selection (-1)
    // instead of being clamped.
    ssaoList_->setCurrentIndex(members_.SSAO >= 0 && members_.SSAO < ssaoList_->count() ? members_.SSAO : -1);
    starList_->setCurrentIndex(members_.Star >= 0 && members_.Star < starList_->count() ? members_.Star : -1);
}

// Returns the count and fills modes; windowed gives the seven fixed sizes, full screen gives the
// device's 16:9 and 16:10 sizes, sorted by pixel area.
int CDlgRender::enumerateDisplayModes(ModeList& modes, bool fullScreen) const
{
    modes.clear();
    if (!fullScreen) {
        modes.assign(kWindowedSizes.begin(), kWindowedSizes.end());
        return static_cast<int>(modes.size());
    }
    // Without a device the full-screen list is empty, which OnInitDialog treats as no full-screen
    // support.
    const std::vector<qe::DisplayMode> adapterModes = device_ ? device_->adapterModes() : std::vector<qe::DisplayMode>{};
    for (const qe::DisplayMode& mode : adapterModes) {
        const std::pair<int, int> size{mode.width, mode.height};
        // Only width and height are compared, so the first mode of each size wins.
        if (std::find(modes.begin(), modes.end(), size) != modes.end()) {
            continue;  // differs only in refresh rate
        }
        if (isWide16x9(mode.width, mode.height) || isWide16x10(mode.width, mode.height)) {
            modes.push_back(size);
        }
    }
    // stable_sort keeps equal-area sizes in adapter order; the product is taken in long long so
    // large sizes cannot overflow int.
    std::stable_sort(modes.begin(), modes.end(), [](const auto& a, const auto& b) {
        return static_cast<long long>(a.first) * a.second < static_cast<long long>(b.first) * b.second;
    });
    return static_cast<int>(modes.size());
}

void CDlgRender::rebuildResolutionList(bool fullScreen)
{
    ModeList modes;
    enumerateDisplayModes(modes, fullScreen);
    {
        const QSignalBlocker blocker(resolutionList_);
        resolutionList_->clear();
        int defaultEntry = -1;
        // Modes are ascending by area, so the last 16:9 entry seen is the largest 16:9 one.
        for (int entry = 0; entry < static_cast<int>(modes.size()); ++entry) {
            const auto [width, height] = modes[entry];
            resolutionList_->addItem(resolutionText(width, height));
            if (fullScreen && isWide16x9(width, height)) {
                defaultEntry = entry;  // the largest 16:9 mode
            }
        }
        if (!modes.empty()) {
            if (!fullScreen) {
                // Windowed picks the middle entry: 7 / 2 = 3, i.e. 1280 * 720.
                defaultEntry = static_cast<int>(modes.size()) / 2;
            } else if (defaultEntry < 0) {
                // Full screen with only 16:10 modes falls back to the largest. An empty list keeps
                // -1, no selection.
                defaultEntry = static_cast<int>(modes.size()) - 1;
            }
        }
        resolutionList_->setCurrentIndex(defaultEntry);
    }
    // Refreshes the quality controls from members_ after the list change.
    writeControls();
}

void CDlgRender::syncPresetSelection()
{
    // Members are read from the controls first, so the comparison sees the on-screen state,
    // including the two quality lists.
    readControls();
    const Preset current = presetOf(members_);
    int selection = 0;  // "カスタム"
    for (int preset = 0; preset < static_cast<int>(kPresets.size()); ++preset) {
        // All 11 preset fields must match; e.g. Star or SSAO at 1 matches neither the "高" row (1,
        // 1) nor the "最高" row (2, 2), so "カスタム" is shown.
        if (kPresets[preset] == current) {
            selection = preset + 1;
            break;
        }
    }
    // Blocked so that selecting the matching row does not call applyRenderPreset back.
    const QSignalBlocker blocker(presetList_);
    presetList_->setCurrentIndex(selection);
}

void CDlgRender::applyRenderPreset()
{
    const int selection = presetList_->currentIndex();
    // Index 0 ("カスタム") and -1 change nothing; the current controls stay.
    if (selection < 1 || selection > static_cast<int>(kPresets.size())) {
        return;
    }
    const Preset& preset = kPresets[selection - 1];
    // Only the preset fields are set; DispFPS, SMAA and DisableAero keep their values.
    for (size_t field = 0; field < preset.size(); ++field) {
        members_.*kPresetFields[field] = preset[field];
    }
    writeControls();
}

void CDlgRender::copyRecordToMembers(const RenderSettings& record)
{
    for (const BoxInfo& info : kBoxes) {
        // Box members are normalised to 0 or 1, matching what readControls would produce.
        members_.*info.field = record.*info.field != 0 ? 1 : 0;
    }
    // The lists show the level the game will use.
    members_.Star = tolvik::clampQuality(record.Star);
    members_.SSAO = tolvik::clampQuality(record.SSAO);
}

void CDlgRender::selectSavedResolution(const RenderSettings& record)
{
    // Entries are parsed back from their text because the list stores only strings.
    for (int entry = 0; entry < resolutionList_->count(); ++entry) {
        int width = 0;
        int height = 0;
        tolvik::parseResolutionText(resolutionList_->itemText(entry).toStdString(), width, height);
        if (width == record.ResolutionW && height == record.ResolutionH) {
            resolutionList_->setCurrentIndex(entry);
            return;
        }
    }
    // Not in the list: the fourth entry, or the list's default when it is shorter.
    if (resolutionList_->count() > 3) {
        // With the windowed list index 3 is 1280 * 720. A list of three or fewer entries keeps
        // what rebuildResolutionList selected.
        resolutionList_->setCurrentIndex(3);
    }
}

void CDlgRender::OnInitDialog()
{
    if (device_) {
        // The device is created before the shader check below and before the full-screen probe,
        // which both ask it.
        device_->create(this, true);
    }
    const bool lowEnd = device_ && device_->pixelShaderMajor() <= 2;
    // The defaults are handed to readRenderIni as the starting record, and loaded_ keeps the
    // result for the save fallback.
    RenderSettings record = defaultSettings(lowEnd);
    tolvik::readRenderIni(settingsFolder_ + "render.ini", record);
    loaded_ = record;
    copyRecordToMembers(record);

    ModeList modes;
    bool fullScreen = record.FullScreen != 0;
    // The full-screen list is probed even when windowed is stored, to decide whether the box can
    // be used at all.
    if (enumerateDisplayModes(modes, true) == 0) {
        fullScreenBox_->setEnabled(false);
        fullScreen = false;
    }
    fullScreenBox_->setChecked(fullScreen);
    rebuildResolutionList(fullScreen);

    // The controls are written from the loaded record before syncPresetSelection, because that
    // method reads them back into members_.
    writeControls();
    syncPresetSelection();
    // The saved resolution is chosen last, after rebuildResolutionList has set its own default.
    selectSavedResolution(record);
    writeControls();
}

bool CDlgRender::saveRenderSettings()
{
    readControls();
    QString text = resolutionList_->currentText();
    // The text is formatted without the non-16:9 suffix.
    if (resolutionList_->currentIndex() < 0) {
        // Nothing selected: keep the resolution that was read.
        text = QString::asprintf("%d * %d", loaded_.ResolutionW, loaded_.ResolutionH);
    }
    RenderSettings values = members_;
    values.FullScreen = fullScreenBox_->isChecked() ? 1 : 0;
    // Each member comes from the controls read above, except FullScreen, which is taken from the
    // box.
    return tolvik::writeRenderIni(settingsFolder_ + "render.ini", text.toStdString(), values);
}
