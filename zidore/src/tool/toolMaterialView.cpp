/*
 * Edits one material of a running model task in place, so the game draws each change at once, and
 * copies it back into the model resource for saving. MaterialTarget pairs a weak task reference
 * with a material index and yields the material only while that task runs. CViewMaterial fills its
 * controls from the material in refresh() with signals blocked, and each user edit calls apply(),
 * which rebuilds the parameter block from every control. The shader panels do the same for the
 * shader's 26 four-byte slots through exchange(). Colours go through a modal 8-bit picker or a
 * live float dialog.
 */
#include "toolMaterialView.h"

#include "toolMaterial.h"
#include "qeDebug.h"
#include "qeModel.h"
#include "qeTaskModel.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDoubleValidator>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <charconv>
#include <cmath>
#include <cstring>

using qe::f32;
using qe::s32;
using qe::u32;
using qe::module::Material;

namespace {

// Size of the shader parameter block in four-byte slots; the slot helpers below ignore any index
// at or past it, and the water defaults list exactly this many.
constexpr u32 kShaderParamCount = 26;

// Flag bits of the parameter block and their check boxes.
struct FlagBox {
    // Bit position in MaterialParam::flags; apply() and refresh() use the mask 1u << bit.
    u32 bit;
    const char* id;
    const char* label;
};
// apply() and refresh() walk this table, and presetAdditive clears every bit listed here except
// 17, which it then sets.
const FlagBox kFlagBoxes[] = {
    {0, "1002", "深度テスト"},          {1, "1003", "深度書き込み"},        {3, "1004", "アルファテスト(二値)"},
    {5, "1010", "平行光源"},            {6, "1011", "点光源"},              {8, "1012", "影落とす(平行光源)"},
    {9, "1013", "影受ける(平行光源)"},  {10, "1014", "影落とす(点光源)"},   {12, "1015", "投影影落とす"},
    {13, "1001", "スクロール有効"},     {14, "1038", "描画マスク"},         {15, "1037", "事前半透明"},
    {16, "1040", "ステージ環境マップ"}, {17, "1052", "SM2.0強制"},
};

// Number edits of the material view: a float of the parameter block, or an
// integer, with the range the view accepts (none: any value).
struct NumberField {
    const char* id;
    const char* label;
    // Each entry sets exactly one of floatField and intField; refresh() reads floatField when
    // present, else intField.
    std::function<f32&(qe::render::MaterialParam&)> floatField;
    std::function<s32&(qe::render::MaterialParam&)> intField;
    // Inclusive bounds checked by inRange() in apply(); a rejected value leaves the material's
    // field as it was.
    double minimum;
    double maximum;
};
// Bounds of plus or minus kAny stand for no limit, since any value that matters lies far inside
// them.
constexpr double kAny = 1e30;

const std::vector<NumberField>& numberFields()
{
    using P = qe::render::MaterialParam;
    // Built once on the first call; the order of entries is also the order the view lays the edits
    // out, two to a row.
    static const std::vector<NumberField> fields = {
        {"1008", "グロス", [](P& p) -> f32& { return p.shininess; }, nullptr, 0.0, 1000.0},
        {"1036", "法線", [](P& p) -> f32& { return p.normalFactor; }, nullptr, -kAny, kAny},
        {"1030", "UV0 スケールU", [](P& p) -> f32& { return p.texScroll[0][0]; }, nullptr, -kAny, kAny},
        {"1031", "UV0 スケールV", [](P& p) -> f32& { return p.texScroll[0][1]; }, nullptr, -kAny, kAny},
        {"1032", "UV1 スケールU", [](P& p) -> f32& { return p.texScroll[1][0]; }, nullptr, -kAny, kAny},
        {"1033", "UV1 スケールV", [](P& p) -> f32& { return p.texScroll[1][1]; }, nullptr, -kAny, kAny},
        {"1026", "UV0 スクロールU", [](P& p) -> f32& { return p.scrollSpeed[0][0]; }, nullptr, -kAny, kAny},
        {"1027", "UV0 スクロールV", [](P& p) -> f32& { return p.scrollSpeed[0][1]; }, nullptr, -kAny, kAny},
        {"1028", "UV1 スクロールU", [](P& p) -> f32& { return p.scrollSpeed[1][0]; }, nullptr, -kAny, kAny},
        {"1029", "UV1 スクロールV", [](P& p) -> f32& { return p.scrollSpeed[1][1]; }, nullptr, -kAny, kAny},
        {"1041", "フレネル ベース", [](P& p) -> f32& { return p.reflectionBase; }, nullptr, 0.0, 5.0},
        {"1042", "フレネル スケール", [](P& p) -> f32& { return p.reflectionScale; }, nullptr, 0.0, 5.0},
        {"1043", "フレネル パワー", [](P& p) -> f32& { return p.reflectionPower; }, nullptr, 0.1, 100.0},
        {"1049", "投影テクスチャ", nullptr,
         [](P& p) -> s32& { return *reinterpret_cast<s32*>(&p.projectionSlot); }, -kAny, kAny},
        {"1051", "描画優先度", nullptr, [](P& p) -> s32& { return p.priority; }, -10.0, 10.0},
    };
    return fields;
}

// Texture displays: default set, then the multi-map set, each diffuse,
// normal, specular, emissive, gloss.
const char* const kTextureIds[2][5] = {{"1020", "1022", "1023", "1025", "1034"},
                                       {"1044", "1045", "1046", "1047", "1048"}};

// Returns the text after the last '/', looking for '\\' only when there is no slash; for example
// "data/tex/a.dds" gives "a.dds". A null texture gives an empty name.
std::string textureFileName(const qe::resource::Texture* texture)
{
    if (!texture) return {};
    const std::string& path = texture->getPath();
    size_t separator = path.find_last_of('/');
    if (separator == std::string::npos) separator = path.find_last_of('\\');
    return separator == std::string::npos ? std::string() : path.substr(separator + 1);
}

// The object name carries the control's id, which the views use to look controls up.
QPushButton* button(const char* id, const char* text, QWidget* parent)
{
    auto* made = new QPushButton(QString::fromUtf8(text), parent);
    made->setObjectName(id);
    return made;
}

QCheckBox* checkBox(const char* id, const char* text, QWidget* parent)
{
    auto* made = new QCheckBox(QString::fromUtf8(text), parent);
    made->setObjectName(id);
    return made;
}

// On a value outside [minimum, maximum], warns the user and returns false; for example gloss 1500
// against 0..1000 is refused.
bool inRange(double value, double minimum, double maximum)
{
    if (value >= minimum && value <= maximum) return true;
    qe::messageBox(qe::MessageKind::Warning, "Enter a number between %g and %g.", minimum, maximum);
    return false;
}

}  // namespace

// --- shared helpers ------------------------------------------------------------------

void MaterialTarget::set(qe::task::Model* task, u32 index)
{
    // The index is not checked here; material() checks it against the task on every call.
    task_.reset(task);
    index_ = index;
}

// Returns true only when a task is still referenced but has left the running state; with no task
// at all it does nothing and returns false.
bool MaterialTarget::dropIfEnded()
{
    if (!task_.get() || task()) return false;
    clear();
    return true;
}

// Null unless the task is in StateRunning, so every editor treats a stopped task as nothing to
// edit.
qe::task::Model* MaterialTarget::task() const
{
    qe::task::Model* task = task_.get();
    return task && task->state == qe::task::TaskBase::StateRunning ? task : nullptr;
}

// The material comes from the task, not from its model resource; an index past the task's material
// count gives null.
Material* MaterialTarget::material() const
{
    qe::task::Model* running = task();
    return running && index_ < running->getMaterialCount() ? running->getMaterial(index_) : nullptr;
}

// The commit runs only when the user changed the text since it was last written, because
// writeNumber() clears the modified flag.
QLineEdit* makeNumberEdit(const char* id, QWidget* parent, std::function<void()> commit)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(id);
    // editingFinished comes with Enter and when the field loses the focus.
    QObject::connect(edit, &QLineEdit::editingFinished, parent, [edit, commit] {
        // editingFinished also fires when focus leaves an untouched field; without this check that
        // would write the whole view back.
        if (edit->isModified()) {
            // Cleared before the commit so that Enter followed by a focus change commits once, not
            // twice.
            edit->setModified(false);
            commit();
        }
    });
    return edit;
}

// Surrounding spaces are ignored, so " 2.5 " reads as 2.5; text that is not a finite number leaves
// out untouched and returns false.
bool readNumber(const QLineEdit* edit, double& out)
{
    bool ok = false;
    const double value = edit->text().trimmed().toDouble(&ok);
    if (ok && std::isfinite(value)) out = value;
    return ok && std::isfinite(value);
}

void writeNumber(QLineEdit* edit, double value)
{
    // The shortest text that reads back as the same single-precision value:
    // a field written and read again leaves the material as it was.
    char text[32];
    // The value is narrowed to f32 first, so 0.1 prints as "0.1" rather than as the longer double
    // expansion of the stored float.
    const auto end = std::to_chars(text, text + sizeof text, f32(value)).ptr;
    edit->setText(QString::fromLatin1(text, int(end - text)));
    edit->setModified(false);
}

// Reads slot n as a float from the four bytes at params + 4 * n, copied with memcpy; an index past
// the block gives 0.
f32 shaderParam(const Material& material, u32 n)
{
    f32 value = 0.0f;
    if (n < kShaderParamCount) std::memcpy(&value, material.shader.params + 4 * n, 4);
    return value;
}

void setShaderParam(Material& material, u32 n, f32 value)
{
    if (n < kShaderParamCount) std::memcpy(material.shader.params + 4 * n, &value, 4);
}

// The same slot read as an integer: a check box's slot holds 0 or 1 as an integer, not as the
// float 1.0.
u32 shaderFlag(const Material& material, u32 n)
{
    u32 value = 0;
    if (n < kShaderParamCount) std::memcpy(&value, material.shader.params + 4 * n, 4);
    return value;
}

void setShaderFlag(Material& material, u32 n, u32 value)
{
    if (n < kShaderParamCount) std::memcpy(material.shader.params + 4 * n, &value, 4);
}

// The value after the switch gives diffuse for anything outside the five listed colours.
qe::ColorFloat& materialColour(Material& material, MaterialColour which)
{
    switch (which) {
    case MaterialColour::Diffuse: return material.param.diffuse;
    case MaterialColour::Specular: return material.param.specular;
    case MaterialColour::Ambient: return material.param.ambient;
    case MaterialColour::Emissive: return material.param.emissive;
    case MaterialColour::Environment: return material.param.environmentColour;
    }
    return material.param.diffuse;
}

// Only editLock, param and shader pass over, so the target keeps its own name and textures; the
// copy then zeroes elements 2 and 3 of each texScroll layer, which the view has no fields for.
void copyEditedMaterial(const Material& from, Material& to)
{
    to.editLock = from.editLock;
    to.param = from.param;
    to.shader = from.shader;
    for (auto& layer : to.param.texScroll) layer[2] = layer[3] = 0.0f;
}

// Overwrites the file at the model's own path and reports the result in a message box either way.
bool saveModelReporting(qe::resource::Model& model)
{
    const std::string path = model.getPath();
    if (!model.saveFile(path.c_str())) {
        qe::messageBox(qe::MessageKind::Warning, "モデルのセーブに失敗しました\n%s", path.c_str());
        return false;
    }
    qe::messageBox(qe::MessageKind::Report, "モデルのセーブ完了しました\n%s", path.c_str());
    return true;
}

// --- shader panels ------------------------------------------------------------------------

CViewShaderDefault::CViewShaderDefault(QWidget* parent) : CViewShaderBase(parent)
{
    setObjectName("151");
    auto* layout = new QVBoxLayout(this);
    // The default shader kind has no extra slots, so this panel only shows a note.
    layout->addWidget(new QLabel(QString::fromUtf8("シェーダ追加パラメータ無し"), this));
    layout->addStretch();
}

// Each Row becomes a check box (flag) or a number edit, keyed by its slot index; any user change
// writes the whole panel back through exchange(true).
CViewShaderTable::CViewShaderTable(QWidget* parent, const char* title, const std::vector<Row>& rows,
                                   const char* defaultsText)
    : CViewShaderBase(parent), rows_(rows)
{
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QString::fromUtf8(title), this), 0, 0, 1, 2);
    int line = 1;
    for (const Row& row : rows_) {
        if (row.flag) {
            QCheckBox* box = checkBox(row.id, row.label, this);
            // clicked, not toggled: setChecked() in exchange(false) does not emit it, so reading
            // the material never writes it back.
            connect(box, &QCheckBox::clicked, this, [this] { exchange(true); });
            boxes_[row.param] = box;
            grid->addWidget(box, line++, 0, 1, 2);
        } else {
            grid->addWidget(new QLabel(QString::fromUtf8(row.label), this), line, 0);
            QLineEdit* edit = makeNumberEdit(row.id, this, [this] { exchange(true); });
            edits_[row.param] = edit;
            grid->addWidget(edit, line++, 1);
        }
    }
    QPushButton* reset = button("1004", defaultsText, this);
    connect(reset, &QPushButton::clicked, this, [this] { loadDefaults(); });
    grid->addWidget(reset, line, 0, 1, 2);
    // The stretch row below the button keeps the rows packed at the top.
    grid->setRowStretch(line + 1, 1);
}

// With toMaterial, edits that fail to parse are skipped and boxes go in as integer 0 or 1, then
// afterWrite() runs; otherwise the controls show the material, or zeros and cleared boxes when
// there is none.
void CViewShaderTable::exchange(bool toMaterial)
{
    Material* material = target.material();
    if (toMaterial) {
        if (!material) return;
        for (const auto& [param, edit] : edits_) {
            double value = 0.0;
            if (readNumber(edit, value)) setShaderParam(*material, param, f32(value));
        }
        for (const auto& [param, box] : boxes_) setShaderFlag(*material, param, box->isChecked() ? 1 : 0);
        // Lets a panel pin slots that have no control.
        afterWrite(*material);
        return;
    }
    for (const auto& [param, edit] : edits_) writeNumber(edit, material ? shaderParam(*material, param) : 0.0f);
    for (const auto& [param, box] : boxes_) box->setChecked(material && shaderFlag(*material, param) != 0);
}

// Slots that have a check box are stored as integers and all others as floats. In the water panel,
// slot 12 gets 500.0f while slots 15, 17 and 24 get the flag 0. Nothing happens without a
// material.
void CViewShaderTable::loadDefaults()
{
    Material* material = target.material();
    if (!material) return;
    for (const auto& [param, value] : defaults()) {
        // A check box's parameter is a b32: its default goes in as 0 or 1.
        if (boxes_.count(param)) {
            setShaderFlag(*material, param, value != 0.0f ? 1 : 0);
        } else {
            setShaderParam(*material, param, value);
        }
    }
    refresh();
}

// Slots 3, 8 to 11 and 16 have no row and take values only from the defaults or a preset; slots 18
// and 20 to 23 are pinned by afterWrite().
CViewShaderWater::CViewShaderWater(QWidget* parent)
    : CViewShaderTable(parent, "屈折反射シェーダ(水面等)",
                       {{0, "1016", "Red", false},
                        {1, "1017", "Green", false},
                        {2, "1018", "Blue", false},
                        {4, "1019", "屈折ゆがみ", false},
                        {5, "1008", "ベース反射率", false},
                        {6, "1009", "法線依存の反射率", false},
                        {7, "1010", "法線依存強度", false},
                        {12, "1020", "深度レンジ(濁り)", false},
                        {13, "1012", "反射ゆがみ", false},
                        {14, "1013", "(環境-反射)混合率", false},
                        {15, "1001", "視線歪み", true},
                        {17, "1002", "反射有効", true},
                        {19, "1021", "反射面Y位置", false},
                        {24, "1003", "深度色", true},
                        {25, "1022", "深度レンジ(歪み)", false}},
                       "初期値を代入")
{
    setObjectName("150");
}

std::vector<std::pair<u32, f32>> CViewShaderWater::defaults() const
{
    // All 26 slots are listed, so the defaults button rewrites every slot, including those without
    // a control.
    const f32 values[kShaderParamCount] = {0.85f, 1.0f, 1.15f, 1.0f, -0.03f, 0.3f, 0.7f, 10.0f, 0.2f,
                                           0.8f,  1.0f, 1.0f,  500.0f, 0.03f, 0.0f, 0.0f, 0.0f, 0.0f,
                                           0.0f,  0.0f, 0.0f,  0.0f,  1.0f,  0.0f, 0.0f, 500.0f};
    std::vector<std::pair<u32, f32>> out;
    for (u32 n = 0; n < kShaderParamCount; ++n) out.emplace_back(n, values[n]);
    return out;
}

void CViewShaderWater::afterWrite(Material& material)
{
    // The pinned values equal this panel's defaults, so every panel write puts these slots back to
    // them.
    setShaderParam(material, 18, 0.0f);
    setShaderParam(material, 20, 0.0f);
    setShaderParam(material, 21, 0.0f);
    setShaderParam(material, 22, 1.0f);
    setShaderParam(material, 23, 0.0f);
}

// Slot 6 is the only check box; slots 0 to 2 have no row and are set only by the defaults button.
CViewShaderGrass::CViewShaderGrass(QWidget* parent)
    : CViewShaderTable(parent, "草ゆれシェーダ",
                       {{3, "1008", "頂点移動量", false},
                        {4, "1009", "サイクル", false},
                        {5, "1010", "バラつき", false},
                        {6, "1002", "ウェイトに頂点アルファを使う", true},
                        {7, "1013", "Y基準", false},
                        {8, "1014", "Y高さ", false}},
                       "初期値代入")
{
    setObjectName("152");
}

std::vector<std::pair<u32, f32>> CViewShaderGrass::defaults() const
{
    // Slot 6's 1.0 goes in as the integer 1, since it has a check box.
    return {{0, 0.0f}, {1, 0.0f}, {2, -20.0f}, {3, 1.0f}, {4, 1.0f}, {5, 0.5f}, {6, 1.0f}, {7, 0.0f}, {8, 30.0f}};
}

// --- colour dialog ------------------------------------------------------------------------

CColorFloatEdit::CColorFloatEdit(Material* material, MaterialColour which, QWidget* parent)
    : QDialog(parent), material_(material), which_(which)
{
    setObjectName("153");
    // The dialog is created with new and shown modeless by editColour(); closing it frees it.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* grid = new QGridLayout(this);
    const char* const ids[3] = {"1008", "1009", "1010"};
    const char* const labels[3] = {"R", "G", "B"};
    const qe::ColorFloat* start = colour();
    // The snapshot taken before any edit is what reject() puts back.
    if (start) std::memcpy(original_, start, sizeof original_);
    for (int i = 0; i < 3; ++i) {
        grid->addWidget(new QLabel(labels[i], this), i, 0);
        edits_[i] = new QLineEdit(this);
        edits_[i]->setObjectName(ids[i]);
        writeNumber(edits_[i], original_[i]);
        // textEdited fires only for user typing, not for writeNumber()'s setText, so each
        // keystroke reaches the game live.
        connect(edits_[i], &QLineEdit::textEdited, this, [this] { writeColour(); });
        grid->addWidget(edits_[i], i, 1);
    }
    QPushButton* ok = button("1", "OK", this);
    QPushButton* cancel = button("2", "キャンセル", this);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    grid->addWidget(ok, 3, 0);
    grid->addWidget(cancel, 3, 1);
}

qe::ColorFloat* CColorFloatEdit::colour() const
{
    // Null once material_.get() yields no material, which writeColour() and reject() both check.
    Material* material = material_.get();
    return material ? &materialColour(*material, which_) : nullptr;
}

void CColorFloatEdit::writeColour()
{
    qe::ColorFloat* target = colour();
    if (!target) {
        // With delete-on-close this also frees the dialog.
        close();  // the material went away
        return;
    }
    // Starts from the current colour and replaces only the channels that parse: R "0.5", G "x", B
    // "2" gives r 0.5, g unchanged, b 2.0, with no clamping.
    double values[3] = {target->r, target->g, target->b};
    for (int i = 0; i < 3; ++i) readNumber(edits_[i], values[i]);
    target->r = f32(values[0]);
    target->g = f32(values[1]);
    target->b = f32(values[2]);
}

void CColorFloatEdit::accept()
{
    // Writes the final text once more before closing, covering any edit made since the last
    // keystroke.
    writeColour();
    QDialog::accept();
}

void CColorFloatEdit::reject()
{
    // Puts back the colour captured at construction, undoing every live write made while the
    // dialog was open.
    if (qe::ColorFloat* target = colour()) std::memcpy(target, original_, sizeof original_);
    QDialog::reject();
}

// --- material view ----------------------------------------------------------------------------

CViewMaterial::CViewMaterial(CFrameToolMaterial* owner, QWidget* parent) : QWidget(parent), frame(owner)
{
    setObjectName("141");
    auto* grid = new QGridLayout(this);
    int line = 0;
    // Captures line by reference, so each call places its pair on the current row.
    auto addReadOnly = [&](const char* id, const char* label, int column) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(id);
        edit->setReadOnly(true);
        edits_[id] = edit;
        grid->addWidget(new QLabel(QString::fromUtf8(label), this), line, column);
        grid->addWidget(edit, line, column + 1);
    };
    addReadOnly("1009", "名前", 0);
    ++line;
    const char* const slotNames[5] = {"ディフューズ", "法線", "スペキュラ", "エミッシブ", "グロス"};
    // Each row shows the default-set texture on the left and the multi-map texture of the same
    // kind on the right.
    for (int k = 0; k < 5; ++k, ++line) {
        addReadOnly(kTextureIds[0][k], slotNames[k], 0);
        addReadOnly(kTextureIds[1][k], "マルチ", 2);
    }
    const struct {
        const char* id;
        const char* text;
        MaterialColour which;
    } colourButtons[] = {{"1005", "デフューズ", MaterialColour::Diffuse},
                         {"1016", "スペキュラ", MaterialColour::Specular},
                         {"1017", "アンビエント", MaterialColour::Ambient},
                         {"1018", "エミッシブ", MaterialColour::Emissive},
                         {"1039", "環境マップ色", MaterialColour::Environment}};
    int column = 0;
    for (const auto& entry : colourButtons) {
        QPushButton* colourButton = button(entry.id, entry.text, this);
        const MaterialColour which = entry.which;
        connect(colourButton, &QPushButton::clicked, this, [this, which] { editColour(which); });
        grid->addWidget(colourButton, line, column++);
        // Five buttons wrap after four: Environment sits alone at column 0 of the next row, and
        // the ++line below moves past that row.
        if (column == 4) {
            column = 0;
            ++line;
        }
    }
    ++line;
    grid->addWidget(new QLabel(QString::fromUtf8("アルファ"), this), line, 0);
    alpha_ = new QSlider(Qt::Horizontal, this);
    alpha_->setObjectName("1019");
    // The slider's 0..100 becomes alpha value / 100 in apply().
    alpha_->setRange(0, 100);
    // valueChanged fires on each step of a drag, so alpha updates live.
    connect(alpha_, &QSlider::valueChanged, this, [this] { apply(); });
    grid->addWidget(alpha_, line++, 1, 1, 3);
    int at = 0;
    for (const NumberField& field : numberFields()) {
        QLineEdit* edit = makeNumberEdit(field.id, this, [this] { apply(); });
        edits_[field.id] = edit;
        grid->addWidget(new QLabel(QString::fromUtf8(field.label), this), line, (at % 2) * 2);
        grid->addWidget(edit, line, (at % 2) * 2 + 1);
        // The list has 15 fields, so the last row is half filled and the ++line that follows
        // closes it.
        if (++at % 2 == 0) ++line;
    }
    ++line;
    blend_ = new QComboBox(this);
    blend_->setObjectName("1021");
    // Item order equals the blendOp and shader.kind values 0 to 2, which apply() and refresh() use
    // directly as indexes.
    for (const char* item : {"不透明", "半透明", "加算"}) blend_->addItem(QString::fromUtf8(item));
    shaderKind_ = new QComboBox(this);
    shaderKind_->setObjectName("1024");
    for (const char* item : {"デフォルト", "屈折(水面等)", "草ゆれ"}) shaderKind_->addItem(QString::fromUtf8(item));
    // currentIndexChanged also fires on setCurrentIndex(), which is why refresh() blocks signals.
    connect(blend_, &QComboBox::currentIndexChanged, this, [this] { apply(); });
    connect(shaderKind_, &QComboBox::currentIndexChanged, this, [this] { apply(); });
    grid->addWidget(blend_, line, 0, 1, 2);
    grid->addWidget(shaderKind_, line++, 2, 1, 2);
    at = 0;
    for (const FlagBox& flag : kFlagBoxes) {
        QCheckBox* made = checkBox(flag.id, flag.label, this);
        boxes_[flag.id] = made;
        connect(made, &QCheckBox::clicked, this, [this] { apply(); });
        // Two boxes a row, each over two columns: the long captions stay whole.
        grid->addWidget(made, line, (at % 2) * 2, 1, 2);
        if (++at % 2 == 0) ++line;
    }
    // Closes a half-filled row when the flag table has an odd count.
    if (at % 2 != 0) ++line;
    QCheckBox* distortion = checkBox("1055", "歪みパス", this);
    boxes_["1055"] = distortion;
    connect(distortion, &QCheckBox::clicked, this, [this] { apply(); });
    QCheckBox* ignoreMaya = checkBox("1035", "Mayaの変更を無視", this);
    boxes_["1035"] = ignoreMaya;
    // This box writes only editLock and leaves every other field alone, unlike the boxes that call
    // apply().
    connect(ignoreMaya, &QCheckBox::clicked, this, [this](bool checked) {
        if (Material* material = target.material()) material->editLock = checked ? 1 : 0;
    });
    // This box has no handler; editColour() reads it to choose the float dialog over the 8-bit
    // picker.
    boxes_["1056"] = checkBox("1056", "HDRダイアログ使用", this);
    grid->addWidget(distortion, line, 0, 1, 2);
    grid->addWidget(ignoreMaya, line++, 2, 1, 2);
    grid->addWidget(boxes_["1056"], line++, 0, 1, 2);
    QPushButton* revertButton = button("1006", "元に戻す", this);
    QPushButton* saveButton = button("1007", "マテリアル保存", this);
    QPushButton* additive = button("1053", "通常ブレンド", this);
    QPushButton* refraction = button("1054", "屈折", this);
    connect(revertButton, &QPushButton::clicked, this, [this] { revert(); });
    connect(saveButton, &QPushButton::clicked, this, [this] { saveMaterial(); });
    connect(additive, &QPushButton::clicked, this, [this] { presetAdditive(); });
    connect(refraction, &QPushButton::clicked, this, [this] { presetRefraction(); });
    grid->addWidget(revertButton, line, 0);
    grid->addWidget(saveButton, line, 1);
    grid->addWidget(additive, line, 2);
    grid->addWidget(refraction, line, 3);
    grid->setRowStretch(line + 1, 1);
}

// at() throws for an id that was never registered, instead of inserting a null control.
QCheckBox* CViewMaterial::box(const char* id) const { return boxes_.at(id); }
QLineEdit* CViewMaterial::edit(const char* id) const { return edits_.at(id); }

// Builds a full copy of the parameter block from the controls and assigns it at the end, so the
// edit-lock test compares against the values before this edit. Flag bits outside the table are
// kept.
void CViewMaterial::apply()
{
    Material* material = target.material();
    if (!material) return;
    qe::render::MaterialParam param = material->param;
    for (const FlagBox& flag : kFlagBoxes) {
        const u32 mask = 1u << flag.bit;
        param.flags = box(flag.id)->isChecked() ? (param.flags | mask) : (param.flags & ~mask);
    }
    param.diffuse.a = f32(alpha_->value()) / 100.0f;
    for (const NumberField& field : numberFields()) {
        double value = 0.0;
        // A field that fails to parse or is out of range keeps the material's previous value.
        if (!readNumber(edit(field.id), value) || !inRange(value, field.minimum, field.maximum)) continue;
        if (field.floatField) field.floatField(param) = f32(value);
        // s32() truncates toward zero, so "2.7" in the priority field stores 2.
        if (field.intField) field.intField(param) = s32(value);
    }
    param.passOverride = box("1055")->isChecked() ? 1 : 0;
    // Turning the override off leaves pass at -1.
    if (param.passOverride) param.pass = -1;
    param.blendOp = blend_->currentIndex();
    const s32 kind = shaderKind_->currentIndex();
    if (kind < 0 || kind > 2) QE_FAIL("case default");
    // An index of -1 from an empty combo never reaches shader.kind.
    const bool kindChanged = kind >= 0 && u32(kind) != material->shader.kind;
    if (kindChanged) material->shader.kind = u32(kind);
    // Hand edits of alpha or gloss stop the exporter from overwriting them.
    if (std::fabs(param.diffuse.a - material->param.diffuse.a) > 0.01f ||
        param.shininess != material->param.shininess) {
        // Truncation in refresh() cannot set the lock: alpha 0.456 shows as 45, and a later
        // apply() writes 0.45, a change below 0.01.
        material->editLock = 1;
        // Blocks the box's signals while its tick is set to show the new lock.
        const QSignalBlocker quiet(box("1035"));
        box("1035")->setChecked(true);
    }
    material->param = param;
    // Called after the material is updated, so the new panel reads the new kind's slots.
    if (kindChanged && frame) frame->switchShaderPanel();
}

// Only these controls are reset; the other number fields keep their last text, and boxes 1001,
// 1035 and 1056 keep their state.
void CViewMaterial::writeEmpty()
{
    edit("1009")->clear();
    for (const auto& layer : kTextureIds)
        for (const char* id : layer) edit(id)->clear();
    for (const char* id : {"1008", "1036", "1049", "1051"}) writeNumber(edit(id), 0.0);
    writeNumber(edit("1043"), 0.1);
    alpha_->setValue(0);
    for (auto& [id, checkBox] : boxes_) {
        if (id != "1001" && id != "1035" && id != "1056") checkBox->setChecked(false);
    }
}

void CViewMaterial::refresh()
{
    // Writing the controls must not write them back into the material.
    std::vector<QSignalBlocker> quiet;
    // The blockers live in the vector until the function returns, covering the early return too.
    for (QObject* control : findChildren<QObject*>()) quiet.emplace_back(control);
    Material* material = target.material();
    if (!material) {
        writeEmpty();
        return;
    }
    qe::render::MaterialParam param = material->param;
    for (const FlagBox& flag : kFlagBoxes) box(flag.id)->setChecked((param.flags >> flag.bit) & 1u);
    // int() truncates, so alpha 0.456 shows as 45.
    alpha_->setValue(int(param.diffuse.a * 100.0f));
    for (const NumberField& field : numberFields()) {
        writeNumber(edit(field.id), field.floatField ? double(field.floatField(param)) : double(field.intField(param)));
    }
    box("1055")->setChecked(param.passOverride != 0);
    box("1035")->setChecked(material->editLock != 0);
    // A blendOp outside 0..2 shows as index 0; the material is unchanged until the next apply()
    // writes that index.
    blend_->setCurrentIndex(param.blendOp >= 0 && param.blendOp <= 2 ? param.blendOp : 0);
    if (material->shader.kind > 2) QE_FAIL("case default");
    shaderKind_->setCurrentIndex(material->shader.kind <= 2 ? int(material->shader.kind) : 0);
    edit("1009")->setText(QString::fromStdString(material->getName()));
    for (u32 layer = 0; layer < 2; ++layer) {
        for (u32 k = 0; k < 5; ++k) {
            // Default-set textures sit at even texSet slots and multi-map ones at odd; the
            // multi-map normal (k = 1) is slot 3.
            edit(kTextureIds[layer][k])->setText(QString::fromStdString(textureFileName(material->texSet.get(2 * k + layer))));
        }
    }
}

void CViewMaterial::editColour(MaterialColour which)
{
    Material* material = target.material();
    if (!material) return;
    // The float dialog allows values outside 0..1 and writes them live; the picker below is modal
    // and 8-bit.
    if (box("1056")->isChecked()) {
        auto* dialog = new CColorFloatEdit(material, which, this);
        dialog->setWindowFlag(Qt::Window);
        dialog->show();
        return;
    }
    qe::ColorFloat& colour = materialColour(*material, which);
    const qe::Color start = qe::Color::fromColorFloat(colour);
    // getColor() runs its own event loop until the user closes it.
    const QColor chosen = QColorDialog::getColor(QColor(start.r, start.g, start.b), this);
    // The task may have ended while the dialog was open.
    material = target.material();
    if (!chosen.isValid() || !material) return;
    qe::Color picked;
    picked.r = qe::u8(chosen.red());
    picked.g = qe::u8(chosen.green());
    picked.b = qe::u8(chosen.blue());
    const qe::ColorFloat back = qe::ColorFloat::fromColor(picked);
    qe::ColorFloat& current = materialColour(*material, which);
    // Compares the converted pick with the stored floats, so only an exact match counts as no
    // change and leaves editLock alone.
    if (back.r == current.r && back.g == current.g && back.b == current.b) return;
    current.r = back.r;
    current.g = back.g;
    current.b = back.b;
    // A colour chosen by hand locks the material like an alpha or gloss edit.
    material->editLock = 1;
    refresh();
}

// The unedited material comes from the task's model resource at the same index and is copied over
// the task's own copy; the same pointer for both means the task shares the resource's material,
// which this refuses to overwrite.
void CViewMaterial::revert()
{
    Material* material = target.material();
    qe::task::Model* task = target.task();
    if (!material || !task || !task->getModel() || target.index() >= task->getModel()->getMaterialCount()) return;
    Material* original = task->getModel()->getMaterial(target.index());
    if (original == material) {
        QE_FAIL("マテリアルがコピーされていない異常");
    } else {
        original->copyTo(*material);
    }
    refresh();
    // The shader panel shows the same material's slots, so it is reread too.
    if (frame && frame->shaderPanel()) frame->shaderPanel()->refresh();
}

// Only this material's edits go into the resource before the whole model file is written; the
// resource's other materials are saved as they are there.
void CViewMaterial::saveMaterial()
{
    Material* material = target.material();
    qe::task::Model* task = target.task();
    if (!material || !task || !task->getModel() || target.index() >= task->getModel()->getMaterialCount()) return;
    copyEditedMaterial(*material, *task->getModel()->getMaterial(target.index()));
    saveModelReporting(*task->getModel());
}

// Presets set shader.kind directly without apply()'s kind check, so the shader panel is switched
// every time.
void CViewMaterial::afterPreset()
{
    refresh();
    if (frame) frame->switchShaderPanel();
}

// Clears every table flag except bit 17, sets 17, and switches to additive blending with the
// default shader; shader slots are left as they are.
void CViewMaterial::presetAdditive()
{
    Material* material = target.material();
    if (!material) return;
    qe::render::MaterialParam& p = material->param;
    for (u32 bit : {0u, 1u, 3u, 5u, 6u, 8u, 9u, 10u, 12u, 13u, 14u, 15u, 16u}) p.flags &= ~(1u << bit);
    p.flags |= 1u << 17;
    p.diffuse = {0.0f, 0.0f, 0.0f, 1.0f};
    p.ambient = {0.0f, 0.0f, 0.0f, 1.0f};
    p.specular = {0.0f, 0.0f, 0.0f, 1.0f};
    p.emissive = {1.0f, 1.0f, 1.0f, 1.0f};
    p.blendOp = 2;
    material->shader.kind = 0;
    afterPreset();
}

void CViewMaterial::presetRefraction()
{
    Material* material = target.material();
    if (!material) return;
    qe::render::MaterialParam& p = material->param;
    for (u32 bit : {1u, 3u, 5u, 6u, 8u, 9u, 10u, 12u, 13u, 14u, 15u, 16u}) p.flags &= ~(1u << bit);
    // Bit 0 is set rather than cleared; together with bit 17 these two are the only table flags
    // left on.
    p.flags |= (1u << 0) | (1u << 17);
    p.diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    p.ambient = {0.0f, 0.0f, 0.0f, 1.0f};
    p.specular = {0.0f, 0.0f, 0.0f, 1.0f};
    p.emissive = {0.1f, 0.1f, 0.1f, 1.0f};
    p.environmentColour = {0.0f, 0.0f, 0.0f, 1.0f};
    p.blendOp = 1;
    p.passOverride = 1;
    p.pass = -1;
    material->shader.kind = 1;
    // Slots not listed here, such as 6, keep their current values.
    const std::pair<u32, f32> values[] = {{0, 0.9f}, {1, 1.0f}, {2, 1.1f}, {3, 1.0f}, {4, -0.05f}, {5, 0.0f},
                                          {7, 8.0f}, {25, 1.0f}};
    for (const auto& [n, value] : values) setShaderParam(*material, n, value);
    // Slots 17 and 24 are check boxes in the water panel, so they are written as integer flags.
    setShaderFlag(*material, 17, 0);
    setShaderFlag(*material, 24, 0);
    afterPreset();
}
