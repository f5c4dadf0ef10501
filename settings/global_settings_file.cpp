// The preferences file "vantorel_prefs.xml": `params` elements for the
// preference values (with the conditional presets among them),
// `dialog_params` elements for the two dialog states, the UI state maps, the
// window geometries and the last used parameter set. The values stored one
// key at a time are read and written as their rows in the table of
// settings/prefs_fields.h say.

#include "settings/global_settings.h"

#include "settings/prefs_fields.h"
#include "settings/preset_condition.h"
#include "settings/save_file.h"
#include "settings/settings_log.h"
#include "settings/xml_key_value.h"

#include <QDir>
#include <QFileInfo>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <exception>

namespace {

// Reader and writer share these texts, so a change here alters both directions at once, and files
// already on disk would no longer be matched under the old text.
const QString kParams = QStringLiteral("params");
const QString kDialogParams = QStringLiteral("dialog_params");
const QString kEditTask = QStringLiteral("edit_task");
const QString kCropDivide = QStringLiteral("crop_divide");

// Gives the number a row takes when its stored text is refused. `value` is what the member holds
// at that moment, so Keep leaves the preference as it was, Zero clears it and Default takes the
// table's value. The table must hold a uint32_t default for a row that can get here; another type
// makes std::get throw.
uint32_t fallback_value(const PrefsField& field, FieldFallback fallback, uint32_t value)
{
    switch (fallback) {
    case FieldFallback::Keep:
        return value;
    case FieldFallback::Zero:
        return 0;
    case FieldFallback::Default:
        break;
    }
    return std::get<uint32_t>(field.default_value);
}

// Reads the `v` text of a row into `holder`, an object of the row's place.
void read_prefs_value(const PrefsField& field, QObject& holder, QStringView text)
{
    const FieldStorage& row = field.storage;
    // The row and the holder must belong together: the row picks its member out of the object it
    // is given, so a row of one place must not be used with the object of another.
    const PrefsMember member = field.member(holder);
    // Bool and Text assign straight away, Number and Version leave the switch for the numeric path
    // below, and the other encodings return with the holder unchanged.
    switch (row.encoding) {
    case FieldEncoding::Bool:
        *std::get<bool*>(member) = xml_bool_value(text);
        return;
    case FieldEncoding::Text:
        *std::get<QString*>(member) = text.toString();
        return;
    case FieldEncoding::Colour: // read from the element's own attributes
        return;
    case FieldEncoding::Number:
    case FieldEncoding::Version:
        break;
    case FieldEncoding::Timecode:
    case FieldEncoding::Float:
    case FieldEncoding::ReadOnlyText:
    case FieldEncoding::NotStored: // not in the table
        return;
    }
    // A reference to the live member, so that the last line can hand its present value to the Keep
    // fallback.
    uint32_t& value = *std::get<uint32_t*>(member);
    uint32_t stored = 0;
    const bool parsed = parse_uint32_decimal(text, &stored);
    // A failed parse is not decided here: the raw text and the `parsed` flag both go to
    // read_stored_number, which says whether a value is taken and, if not, which fallback applies.
    // With a Zero fallback a refused text gives 0; with Keep the member stays as it is.
    const StoredNumberRead read = read_stored_number(row, text.toString(), parsed, stored);
    value = read.taken ? read.value : fallback_value(field, read.fallback, value);
}

// The `v` text of a row of `holder`, an object of the row's place.
QString prefs_stored_text(const PrefsField& field, const QObject& holder)
{
    const FieldStorage& row = field.storage;
    // The row hands out pointers for reading and writing alike, hence the cast. This function must
    // go on reading through them without writing, since callers pass objects they hold as const.
    const PrefsMember member = field.member(const_cast<QObject&>(holder));
    switch (row.encoding) {
    case FieldEncoding::Bool:
        return xml_bool_text(*std::get<bool*>(member));
    case FieldEncoding::Text:
        return *std::get<QString*>(member);
    case FieldEncoding::Colour: // written as attributes of its own
        return QString();
    // The number comes from the table, not from the member, so a file that was read with another
    // version is stamped with the table's version at the next save.
    case FieldEncoding::Version:
        return QString::number(std::get<uint32_t>(field.default_value));
    case FieldEncoding::Number:
        break;
    case FieldEncoding::Timecode:
    case FieldEncoding::Float:
    case FieldEncoding::ReadOnlyText:
    case FieldEncoding::NotStored: // not in the table
        return QString();
    }
    const uint32_t value = *std::get<uint32_t*>(member);
    return QString::number(stored_number(row, value, std::get<uint32_t>(field.default_value)));
}

// One `dialog_params` element of a dialog's state.
void read_dialog_value(PrefsPlace place, QObject& holder, const QXmlStreamAttributes& attributes)
{
    // Both attributes must be present, but an empty `v` passes, because hasAttribute tests
    // presence and not content. An empty text preference can therefore be read back.
    if (!attributes.hasAttribute(QLatin1String("k")) || !attributes.hasAttribute(QLatin1String("v"))) {
        settings_log_debug(QStringLiteral("no kv key"));
        return;
    }
    // A key without a row is skipped without a message. Since the writer walks the table, such an
    // element is gone from the file after the next save.
    if (const PrefsField* field = find_prefs_field(place, attributes.value(QLatin1String("k"))))
        read_prefs_value(*field, holder, attributes.value(QLatin1String("v")));
}

// The `dialog_params` elements of a dialog's state, in the table's order.
void write_dialog_values(PrefsPlace place, const QString& dialog, const QObject& holder, QXmlStreamWriter& writer)
{
    for (const PrefsField& field : prefs_fields()) {
        if (field.place == place)
            write_dialog_params_element(dialog, QLatin1String(field.key), prefs_stored_text(field, holder), writer);
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Dialog states

void GlobalSettingsEditTask::read_xml_params(const QXmlStreamAttributes& attributes)
{
    read_dialog_value(PrefsPlace::EditTask, *this, attributes);
}

void GlobalSettingsEditTask::write_xml(QXmlStreamWriter& writer) const
{
    // The place and the dialog key must stay paired as in read_dialog_params, or the values
    // written here would be handed to the other dialog's state when read back.
    write_dialog_values(PrefsPlace::EditTask, kEditTask, *this, writer);
}

void GlobalSettingsDialogCropDivide::read_xml_params(const QXmlStreamAttributes& attributes)
{
    read_dialog_value(PrefsPlace::CropDivide, *this, attributes);
}

void GlobalSettingsDialogCropDivide::write_xml(QXmlStreamWriter& writer) const
{
    write_dialog_values(PrefsPlace::CropDivide, kCropDivide, *this, writer);
}

// ---------------------------------------------------------------------------
// Reading

void GlobalSettings::read_prefs_params(const QXmlStreamAttributes& attributes)
{
    // Only `k` is required at this point, because a colour keeps its value in other attributes;
    // `v` is tested further down for the rows that need it.
    if (!attributes.hasAttribute(QLatin1String("k"))) {
        settings_log_debug(QStringLiteral("Missing params keys"));
        return;
    }
    const QStringView key = attributes.value(QLatin1String("k"));
    // A legacy key, read whatever its value.
    if (key == QLatin1String("ui_advanced_setting_ui")) {
        // Elements are applied in file order, so a later element that sets the same member
        // replaces this choice.
        edit_task->ui_mode = Orvex_UIParametersMode_Expert;
        return;
    }
    const PrefsField* field = find_prefs_field(PrefsPlace::Params, key);
    if (field == nullptr)
        return;
    // Colours have to branch off before the test for `v`. An invalid colour is dropped and the
    // member keeps the one it has.
    if (field->storage.encoding == FieldEncoding::Colour) {
        const QColor color = read_xml_color_attributes(attributes);
        if (color.isValid())
            prefs_value<QColor>(*field, *this) = color;
        return;
    }
    if (attributes.hasAttribute(QLatin1String("v")))
        read_prefs_value(*field, *this, attributes.value(QLatin1String("v")));
}

void GlobalSettings::read_dialog_params(const QXmlStreamAttributes& attributes)
{
    if (!attributes.hasAttribute(QLatin1String("d"))) {
        settings_log_debug(QStringLiteral("Invalid dialog xml params (no dialog key) : "));
        return;
    }
    // The `d` attribute picks the state object, which then looks up `k` among the rows of its own
    // place. The same key can therefore exist in both dialogs without a clash. An unknown dialog
    // is logged and reading goes on with the next element.
    const QStringView dialog = attributes.value(QLatin1String("d"));
    if (dialog == kEditTask)
        edit_task->read_xml_params(attributes);
    else if (dialog == kCropDivide)
        crop_divide->read_xml_params(attributes);
    else
        settings_log_debug(QStringLiteral("Unknown dialog key : ") + dialog.toString());
}

void GlobalSettings::read_panel(const QXmlStreamAttributes& attributes)
{
    const QString name = attributes.value(QLatin1String("name")).toString();
    auto* panel = new PanelSettings(this, attributes);
    if (!panel->valid) {
        delete panel;
        settings_log_debug(QStringLiteral("Fail to parse panel"));
        return;
    }
    // Points at the member to fill, so that both windows share the replacement code below. It
    // stays null for an unknown name, and the new panel is then deleted.
    PanelSettings** slot = nullptr;
    if (name == QLatin1String("main_win"))
        slot = &main_win_panel;
    else if (name == QLatin1String("edit_task"))
        slot = &edit_task_panel;
    if (!slot) {
        delete panel;
        settings_log_debug(QStringLiteral("Unknown panel name : ") + name);
        return;
    }
    // When a window occurs twice in the file the last valid element wins. The old panel goes
    // first, as the slot holds the pointer through which it is reached; deleting null does
    // nothing, so the first panel takes the same path.
    delete *slot;
    *slot = panel;
}

// Walks the start elements in one pass and applies each known one as it is met, without looking at
// the name of the root. Nothing is rolled back: when the XML breaks off halfway, false is returned
// but the values read up to there stay in place. `xml_error` may be null.
bool GlobalSettings::read_prefs_bytes(const QByteArray& data, QString* xml_error)
{
    // Reset before parsing, so a version left from an earlier read does not carry over into this
    // one.
    version = 1;
    QXmlStreamReader reader(data);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QStringView name = reader.name();
        if (name == kParams) {
            read_prefs_params(reader.attributes());
        } else if (name == kDialogParams) {
            read_dialog_params(reader.attributes());
        } else if (name == QLatin1String("ui_bool_setting")) {
            ui_bool_states.read_xml(reader.attributes());
        } else if (name == QLatin1String("ui_double_setting")) {
            ui_double_states.read_xml(reader.attributes());
        } else if (name == QLatin1String("panel")) {
            if (reader.attributes().hasAttribute(QLatin1String("name")))
                read_panel(reader.attributes());
        } else if (name == QLatin1String("conditional_preset")) {
            auto* conditional = new ConditionalPreset(this);
            // The preset gets the reader itself and not just the attributes, because it reads on
            // inside its element. A reader error means it may be half filled, so it is deleted
            // instead of listed; the error also makes atEnd() true and ends the loop.
            conditional->read_xml(reader);
            if (reader.hasError())
                delete conditional;
            else
                conditional_presets.append(conditional);
        } else if (name == QLatin1String("setting")) {
            // The last used set comes back whole: values, crop items and
            // naming rules.
            auto* setting = new Setting(this);
            if (!setting->read_xml(reader)) {
                delete setting;
                break;
            }
            // The previous set is deleted only after the new one has been read, so a failed read
            // leaves it in place.
            delete last_setting;
            last_setting = setting;
        }
    }
    if (reader.hasError()) {
        settings_log_debug(QStringLiteral("Error reading xml : ") + reader.errorString());
        if (xml_error)
            *xml_error = reader.errorString();
        return false;
    }
    return true;
}

// Loads the preferences at start and records what the user must be told. A missing file leads to
// the factory presets, an unusable one to a notice in `unread_notice`, and a file read to its end
// goes on to the panel and write checks at the bottom.
void GlobalSettings::read_prefs_file(const QList<QRect>& screen_geometries)
{
    unread_notice.clear();
    const QString path = get_prefs_filepath();
    // Without a path there is nothing to read; save_prefs treats the same case as success.
    if (path.isEmpty())
        return;
    // Read as bytes: a backup must be the file exactly, line ends included.
    const UserFileRead file = read_user_file(path, kMaxPrefsFileBytes);
    switch (file.state) {
    case UserFileRead::Missing:
        // The factory presets are built for a missing file and not for one that merely lists none,
        // so a user who deleted the presets does not get them back at the next start.
        buildFactoryPresets();
        check_prefs_file_writable(path);
        return;
    case UserFileRead::NotRegular:
        // Read nothing from it and never write to it: the user hears why.
        unread_notice = not_regular_file_notice(QStringLiteral("preferences file"), path, file.failure);
        return;
    case UserFileRead::Unopened:
        settings_log_debug(QStringLiteral("Can't open pref file"));
        // The next save replaces the file: the user hears of it now.
        unread_notice = keep_unread_file(QStringLiteral("preferences file"), path, file.failure);
        return;
    case UserFileRead::TooLarge:
        // A file no release of the program writes is not read at all: every
        // preference keeps its default.
        unread_notice = keep_unread_file(QStringLiteral("preferences file"), path, file.failure);
        return;
    case UserFileRead::Read:
        break;
    }
    const QByteArray& data = file.bytes;

    // Stays false when an exception leaves the try block, so a throw and an XML error end in the
    // same branch below, with `reason` telling them apart.
    bool read_whole = false;
    QString reason;
    try {
        QString xml_error;
        read_whole = read_prefs_bytes(data, &xml_error);
        if (!read_whole)
            reason = QStringLiteral("Error reading xml : ") + xml_error;
    } catch (const std::exception& e) {
        reason = QStringLiteral("Error during pref load : ") + QString::fromUtf8(e.what());
        settings_log_debug(reason);
    }
    if (!read_whole) {
        // What follows the error would be lost at the next save: keep the
        // file as it was beside it.
        unread_notice = keep_unread_file(QStringLiteral("preferences file"), path, reason);
        return;
    }
    // Runs after a complete read, since either element can come anywhere in the file. A window
    // without a stored panel has a null pointer.
    for (PanelSettings* panel : {main_win_panel, edit_task_panel}) {
        if (panel)
            panel->check_on_screens(screen_geometries);
    }
    check_prefs_file_writable(path);
}

void GlobalSettings::check_prefs_file_writable(const QString& path)
{
    // An empty reason means the file can be written, and clearing first removes the notice of an
    // earlier check. Testing at load tells the user that changes will not be kept before any are
    // made.
    write_notice.clear();
    if (const QString reason = unwritable_file_reason(path); !reason.isEmpty())
        write_notice = not_kept_notice(write_failure_text(path, reason));
}

// ---------------------------------------------------------------------------
// Writing

QByteArray GlobalSettings::write_prefs_bytes() const
{
    // The document is built in memory, so the file on disk is not touched until the bytes are
    // complete.
    QByteArray data;
    QXmlStreamWriter writer(&data);
    writer.setAutoFormatting(true);
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("root"));

    for (const PrefsField& field : prefs_fields()) {
        if (field.place != PrefsPlace::Params)
            continue;
        const QLatin1String key(field.key);
        // Colours need their own writer here: prefs_stored_text gives an empty text for them.
        if (field.storage.encoding == FieldEncoding::Colour)
            write_xml_color_element(kParams, key, prefs_value<QColor>(field, *this), writer);
        else
            write_xml_key_value_element(kParams, key, prefs_stored_text(field, *this), writer);
        // The table decides where the presets stand in the file: they follow the row marked for
        // them. Without such a row they would not be written at all.
        if (prefs_field_follower(field) == PrefsFollower::ConditionalPresets) {
            for (const ConditionalPreset* conditional : conditional_presets)
                conditional->write_xml(writer);
        }
    }
    edit_task->write_xml(writer);
    crop_divide->write_xml(writer);
    ui_bool_states.write_xml(writer);
    ui_double_states.write_xml(writer);

    // These names must equal the ones read_panel compares, or the geometry is dropped as unknown
    // at the next read.
    const struct {
        const char* name;
        const PanelSettings* panel;
    } panels[] = {{"main_win", main_win_panel}, {"edit_task", edit_task_panel}};
    for (const auto& p : panels) {
        if (!p.panel)
            continue;
        writer.writeStartElement(QStringLiteral("panel"));
        // The stream writer accepts attributes only while the start tag is open, so the name has
        // to be written before any content of the element.
        writer.writeAttribute(QStringLiteral("name"), QLatin1String(p.name));
        p.panel->write_xml(&writer);
        writer.writeEndElement();
    }
    if (last_setting)
        last_setting->write_xml(writer);

    writer.writeEndElement();
    writer.writeEndDocument();
    return data;
}

bool GlobalSettings::write_prefs_file(const QString& path)
{
    QString reason;
    if (!save_file_bytes(path, write_prefs_bytes(), &reason)) {
        // Adds to `errors` without clearing; save_prefs empties the list before it calls this.
        errors.append(write_failure_text(path, reason));
        settings_log_debug(errors.last());
        return false;
    }
    return true;
}

bool GlobalSettings::save_prefs()
{
    errors.clear();
    try {
        const QString location = get_config_location();
        // mkpath also creates missing parent folders. A failure ends the save here with its own
        // message, before a write is tried.
        if (!QFileInfo(location).isDir() && !QDir().mkpath(location)) {
            errors.append(QStringLiteral("Fail to create pref dir"));
            settings_log_debug(errors.last());
            return false;
        }
        const QString path = get_prefs_filepath();
        if (path.isEmpty())
            return true;
        return write_prefs_file(path);
    } catch (const std::exception& e) {
        errors.append(QStringLiteral("Error during pref save : ") + QString::fromUtf8(e.what()));
        settings_log_debug(errors.last());
        return false;
    }
}
