#include "presets/PresetStore.h"

#include "core/TextDecoding.h"
#include "core/UserFolder.h"
#include "core/XmlReading.h"

#include <algorithm>
#include <cstring>
#include <cmath>
#include <limits>
#include <optional>
#include <unordered_set>

namespace thornwade::presets
{
namespace
{
    const juce::String masterBypassId { "masterBypass" };
    const juce::String presetRootTag { "ThornwadePreset" };
    const juce::Identifier productAttribute { "product" };
    const juce::Identifier nameAttribute { "name" };
    const juce::Identifier idAttribute { "id" };
    const juce::Identifier valueAttribute { "value" };
    const juce::String familyPrefix { "Thornwade " };

    /** Our preset files hold a few kilobytes; anything far larger is not one, and reading a
        special file or a huge one must not stall the message thread. */
    constexpr int maxPresetFileBytes = 1 << 20;

    /** How far a sibling's value may lie outside our range and still be taken (and snapped in). */
    constexpr double siblingRangeTolerance = 0.001;

    /** Normalised moves below this are no change at all, so a load does not disturb the host. */
    constexpr float unchangedTolerance = 1.0e-7f;

    /** Normalised moves above this make the current preset modified. */
    constexpr float modifiedTolerance = 1.0e-4f;

    /** Sets a parameter the way a user's move does, so the host records it; skips it when the
        value is already there. */
    void setAsGesture (juce::RangedAudioParameter& parameter, float normalised)
    {
        if (std::abs (parameter.getValue() - normalised) < unchangedTolerance)
            return;

        parameter.beginChangeGesture();
        parameter.setValueNotifyingHost (normalised);
        parameter.endChangeGesture();
    }

    std::optional<juce::String> readPresetText (const juce::File& file)
    {
        if (! file.existsAsFile())
            return std::nullopt;

        juce::FileInputStream in (file);

        if (in.failedToOpen())
            return std::nullopt;

        juce::MemoryOutputStream bytes;
        bytes.writeFromInputStream (in, maxPresetFileBytes + 1);

        if (bytes.getDataSize() > (size_t) maxPresetFileBytes)
            return std::nullopt;

        // Preset files are UTF-8, optionally with a byte-order mark. A file in another encoding
        // or with binary data in it is damaged: loading it would bring in names with replaced
        // characters, or only the part before a zero byte.
        const auto* data = static_cast<const char*> (bytes.getData());
        const auto size = bytes.getDataSize();
        const auto bomLength = size >= 3 && std::memcmp (data, "\xEF\xBB\xBF", 3) == 0 ? 3u : 0u;

        if (! isWellFormedUtf8Text (data + bomLength, size - bomLength))
            return std::nullopt;

        return textFromUtf8 (data + bomLength, size - bomLength);
    }

    std::unique_ptr<juce::XmlElement> readPresetDocument (const juce::File& file)
    {
        const auto text = readPresetText (file);
        return text.has_value() ? state::parseXmlDocument (*text) : nullptr;
    }

    /** The name of the preset a file holds. A preset keeps the name it was saved under, which its
        file's name may only approximate (a file name cannot hold every character of a name). A
        stored name that does not lead to the file's name belongs to a file renamed or copied
        outside the plug-in, and a file without one comes from an earlier version: the file's
        name is then the preset's. */
    juce::String presetName (const juce::XmlElement& root, const juce::File& file)
    {
        const auto fileName = file.getFileNameWithoutExtension();
        const auto stored = root.getStringAttribute (nameAttribute);
        return root.hasAttribute (nameAttribute) && PresetStore::cleanPresetName (stored) == fileName ? stored : fileName;
    }

    /** Windows keeps these names for devices, with any extension after them: no file can have one. */
    bool isReservedDeviceName (const juce::String& word)
    {
        static const juce::StringArray devices { "CON", "PRN", "AUX", "NUL" };
        const auto upper = word.toUpperCase();

        if (devices.contains (upper))
            return true;

        return upper.length() == 4 && (upper.startsWith ("COM") || upper.startsWith ("LPT"))
               && juce::String (juce::CharPointer_UTF8 ("0123456789\xc2\xb9\xc2\xb2\xc2\xb3")).containsChar (upper.getLastCharacter());
    }

    /** An index moved by delta and wrapped into 0..count-1, for any delta. */
    int wrapIndex (int index, int delta, int count)
    {
        // The wide type keeps the sum from overflowing, and a negative remainder is lifted by
        // count: index 0 with delta -1 and count 5 gives -1, then 4. The count must not be zero.
        const auto moved = ((juce::int64) index + delta) % count;
        return (int) (moved < 0 ? moved + count : moved);
    }

    /** Preset files are compared the way Windows names them: ignoring letter case. */
    bool isSameFile (const juce::File& a, const juce::File& b)
    {
        return a.getFullPathName().equalsIgnoreCase (b.getFullPathName());
    }
} // namespace

juce::File defaultPresetBase()
{
    const auto applicationData = userDataFolder();

    if (applicationData == juce::File())
        return {};

    return applicationData.getChildFile ("Thornwade DSP").getChildFile ("Presets");
}

PresetStore::PresetStore (juce::AudioProcessorValueTreeState& parametersToUse, state::MigrationFunction migrationToUse,
                          juce::String productNameToUse, juce::StringArray siblingProductsToUse,
                          std::vector<FactoryPreset> factoryPresetsToUse, juce::File presetBaseToUse)
    : parameters (parametersToUse),
      migration (std::move (migrationToUse)),
      productName (std::move (productNameToUse)),
      siblingProducts (std::move (siblingProductsToUse)),
      factoryPresets (std::move (factoryPresetsToUse)),
      presetBase (std::move (presetBaseToUse)),
      rangedParameters (state::rangedParameters (parameters))
{
    // With its own name among the siblings, the product's folder would be listed twice.
    siblingProducts.removeString (productName);
}

// Folders are named without the family prefix: "Thornwade Echo" is kept in "Echo". A name that
// lacks the prefix, or has nothing after it, is used whole.
juce::File PresetStore::presetFolder (const juce::String& product) const
{
    if (presetBase == juce::File())
        return {};

    const auto prefixAt = product.indexOf (familyPrefix);
    const auto afterPrefix = prefixAt >= 0 ? product.substring (prefixAt + familyPrefix.length()) : juce::String();

    return presetBase.getChildFile (afterPrefix.isNotEmpty() ? afterPrefix : product);
}

juce::String PresetStore::folderDescription (const juce::String& product) const
{
    const auto folder = presetFolder (product);
    return folder != juce::File() ? folder.getFullPathName() : "Thornwade DSP/Presets/" + product;
}

void PresetStore::addPresetFiles (std::vector<PresetEntry>& entries, const juce::File& folder, const juce::String& section) const
{
    if (! folder.isDirectory())
        return;

    auto files = folder.findChildFiles (juce::File::findFiles, false, juce::String ("*") + presetFileSuffix);

    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b) {
        const auto order = a.getFullPathName().compareIgnoreCase (b.getFullPathName());
        return order != 0 ? order < 0 : a.getFullPathName() < b.getFullPathName();
    });

    for (const auto& file : files)
        entries.push_back ({ nameOfPresetFile (file), -1, file, section });
}

juce::String PresetStore::nameOfPresetFile (const juce::File& file)
{
    // Only the root element's heading is read: a list of many presets reads every file.
    if (const auto text = readPresetText (file))
        if (const auto root = state::parseXmlRootElement (*text))
            return presetName (*root, file);

    return file.getFileNameWithoutExtension();
}

// Scans the folders anew at each call, so files added or removed outside show up. Factory presets
// come first, which makes a factory entry's position equal to its index; then come the user's
// files, then the siblings in their given order.
std::vector<PresetEntry> PresetStore::listPresets() const
{
    std::vector<PresetEntry> entries;

    for (size_t i = 0; i < factoryPresets.size(); ++i)
        entries.push_back ({ factoryPresets[i].name, (int) i, {}, factorySection });

    addPresetFiles (entries, presetFolder (productName), userSection);

    for (const auto& sibling : siblingProducts)
        addPresetFiles (entries, presetFolder (sibling), sibling);

    return entries;
}

void PresetStore::loadFactoryPreset (int index)
{
    if (index < 0 || index >= (int) factoryPresets.size())
        return;

    const auto& preset = factoryPresets[(size_t) index];
    // A copy, so that the lock is not held while the host and listeners are told of the changes.
    const auto locked = getLockedIds();

    // Defaults go in first because a factory preset need not name every parameter; without this
    // pass, those it omits would keep their earlier values.
    for (auto* parameter : rangedParameters)
        if (parameter->paramID != masterBypassId && ! locked.contains (parameter->paramID))
            setAsGesture (*parameter, parameter->getDefaultValue());

    for (const auto& [identifier, value] : preset.values)
    {
        auto* parameter = parameters.getParameter (identifier);

        if (parameter == nullptr || identifier == masterBypassId || locked.contains (identifier))
            continue;

        setAsGesture (*parameter, parameter->convertTo0to1 (parameter->getNormalisableRange().snapToLegalValue (value)));
    }

    // The bypass and locked parameters keep their values, but not an in-between reading of them.
    state::settleOnLegalValues (parameters);
    // Must come after the last change, as the snapshot taken here is what counts as unmodified.
    markCurrent (preset.name, index, {});
}

bool PresetStore::loadPresetFile (const juce::File& file)
{
    const auto root = readPresetDocument (file);

    if (root == nullptr || ! root->getTagName().equalsIgnoreCase (presetRootTag))
        return false;

    const auto treeType = state::parameterTreeType (parameters);
    const juce::XmlElement* stored = nullptr;

    for (auto* child : root->getChildIterator())
    {
        if (child->getTagName().equalsIgnoreCase (treeType))
        {
            stored = child;
            break;
        }
    }

    if (stored == nullptr)
        return false;

    juce::XmlElement parameterElement (*stored);
    const auto product = root->getStringAttribute (productAttribute);

    if (product == productName)
        applyValuesOfOwnProduct (std::move (parameterElement));
    else if (siblingProducts.contains (product))
        applyValuesOfSibling (parameterElement);
    else
        return false;

    markCurrent (presetName (*root, file), -1, file);
    return true;
}

void PresetStore::applyValuesOfOwnProduct (juce::XmlElement parameterElement)
{
    // The file never decides the bypass: the file's modOn does, through the modOn/bypass link.
    if (auto* bypass = parameters.getParameter (masterBypassId))
        state::findOrAddParamElement (parameterElement, masterBypassId)
            .setAttribute (valueAttribute, (double) state::presentValue (*bypass));

    // Replacing the state would overwrite the locked parameters too, so their present values are
    // written into the element beforehand.
    for (const auto& identifier : getLockedIds())
        if (auto* parameter = parameters.getParameter (identifier))
            state::findOrAddParamElement (parameterElement, identifier)
                .setAttribute (valueAttribute, (double) state::presentValue (*parameter));

    state::restoreStateXml (parameters, stateVersion, migration, std::move (parameterElement));

    // Replacing the tree's state only tells the host about values that changed on the way in;
    // this makes sure the host and the editor see every value of the preset.
    for (auto* parameter : rangedParameters)
        parameter->sendValueChangedMessageToListeners (parameter->getValue());
}

// Sets parameters one at a time, and only those this product also has under the same identifier.
// Parameters the file does not mention keep their values, unlike in a factory load.
void PresetStore::applyValuesOfSibling (juce::XmlElement& parameterElement)
{
    state::migrateBetween (parameterElement, state::declaredVersion (parameterElement), stateVersion, migration);

    const auto locked = getLockedIds();

    for (auto* child : parameterElement.getChildIterator())
    {
        const auto identifier = child->getStringAttribute (idAttribute);
        // A missing value becomes not-a-number, which the finite check below rejects; a default of
        // 0 would be taken as a real setting.
        const auto value = child->hasAttribute (valueAttribute) ? child->getDoubleAttribute (valueAttribute)
                                                                : std::numeric_limits<double>::quiet_NaN();
        auto* parameter = parameters.getParameter (identifier);

        if (parameter == nullptr || identifier == masterBypassId || locked.contains (identifier) || ! std::isfinite (value))
            continue;

        const auto& range = parameter->getNormalisableRange();

        // For a range of 0 to 10, a value of 10.0005 is accepted and snapped to 10, while 10.5 is
        // skipped and the parameter keeps its value.
        if (value < range.start - siblingRangeTolerance || value > range.end + siblingRangeTolerance)
            continue;

        setAsGesture (*parameter, parameter->convertTo0to1 (range.snapToLegalValue ((float) value)));
    }
}

juce::String PresetStore::cleanPresetName (const juce::String& name)
{
    constexpr int maxNameBytes = 180;

    // Control characters are no part of a file name on any system (Windows refuses them).
    juce::String printable;
    for (auto character = name.getCharPointer(); ! character.isEmpty();)
        if (const auto c = character.getAndAdvance(); c >= 0x20 && c != 0x7f)
            printable += c;

    auto clean = juce::File::createLegalFileName (printable.trim())
                     .trimCharactersAtStart (". ")
                     .trim();

    // A device name such as "CON" or "com1.wide" is given an underscore after the device's name.
    const auto firstWord = clean.upToFirstOccurrenceOf (".", false, false).trimEnd();
    if (isReservedDeviceName (firstWord))
        clean = firstWord + "_" + clean.substring (firstWord.length());

    while (clean.getNumBytesAsUTF8() > (size_t) maxNameBytes)
        clean = clean.dropLastCharacters (1).trimEnd();

    return clean;
}

juce::String PresetStore::savePreset (const juce::String& name)
{
    const auto clean = cleanPresetName (name);

    if (clean.isEmpty())
        return "Please give the preset a name.";

    const auto folder = presetFolder (productName);

    if (folder == juce::File() || folder.createDirectory().failed())
        return "Couldn't create " + folderDescription (productName);

    // "my slow jet" saved beside "My Slow Jet" is that preset again, on every file system: one
    // file, under the name it already has. A name of its own is the name typed, and its file is
    // spelt as that name cleans: a file it led to only by letter case gives way to it.
    const auto typed = name.trim();
    const auto existing = fileForPresetName (clean);
    const auto existingName = existing.existsAsFile() ? nameOfPresetFile (existing) : juce::String();
    const auto keepsItsName = existing.existsAsFile() && existingName.equalsIgnoreCase (typed);
    const auto savedName = keepsItsName ? existingName : typed;
    const auto file = keepsItsName ? existing : folder.getChildFile (clean + presetFileSuffix);

    juce::XmlElement root (presetRootTag);
    root.setAttribute (productAttribute, productName);
    root.setAttribute (nameAttribute, savedName);

    auto parameterElement = state::createStateXml (parameters, stateVersion);

    if (auto* bypass = state::findParamElement (*parameterElement, masterBypassId))
        parameterElement->removeChildElement (bypass, true);

    root.addChildElement (parameterElement.release());

    if (! root.writeTo (file))
        return "Couldn't save " + file.getFullPathName() + ". The folder may be read-only.";

    // Where letter case makes no difference to the file system both names are the new file.
    if (existing != file && existing.existsAsFile() && existing.getFileIdentifier() != file.getFileIdentifier())
        existing.deleteFile();

    markCurrent (savedName, -1, file);

    if (onProgramChanged != nullptr)
        onProgramChanged();

    return {};
}

// Returns where a preset of that name is or would be stored; the file need not exist. An empty
// File means no usable name or no folder.
juce::File PresetStore::fileForPresetName (const juce::String& name) const
{
    const auto clean = cleanPresetName (name);
    const auto folder = presetFolder (productName);

    if (clean.isEmpty() || folder == juce::File())
        return {};

    const auto named = folder.getChildFile (clean + presetFileSuffix);

    if (named.existsAsFile())
        return named;

    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, juce::String ("*") + presetFileSuffix))
        if (file.getFileName().equalsIgnoreCase (named.getFileName()))
            return file;

    return named;
}

// Refuses factory presets and files outside the product's own folder, so a sibling's presets
// cannot be removed here. The parameters keep their values when the current preset is deleted.
juce::String PresetStore::deletePreset (const PresetEntry& entry)
{
    const auto folder = presetFolder (productName);

    // existsAsFile first: the framework reports a missing file as deleted and removes an empty
    // folder of that name, and neither is a preset file removed.
    const auto isOwnFile = entry.factoryIndex < 0 && folder != juce::File() && entry.file.isAChildOf (folder)
                           && entry.file.existsAsFile();

    if (! isOwnFile || ! entry.file.deleteFile())
        return "Couldn't delete " + entry.file.getFullPathName() + ". The folder may be read-only.";

    {
        // One lock spans the test and the reset, so no other thread can change the current preset
        // between them; isCurrentEntry takes the lock again, which is allowed because it is
        // re-entrant.
        const juce::ScopedLock sl (lock);

        if (isCurrentEntry (entry))
        {
            currentName = {};
            currentFile = juce::File();
            currentIndex = -1;
        }
    }

    if (onProgramChanged != nullptr)
        onProgramChanged();

    return {};
}

// Moves through the combined list and wraps at both ends. Without a current preset, a step back
// starts at the last entry and a step forward at the first.
void PresetStore::stepPreset (int delta)
{
    const auto list = listPresets();
    const auto count = (int) list.size();

    if (count == 0)
        return;

    auto current = -1;

    for (int i = 0; i < count; ++i)
        if (isCurrentEntry (list[(size_t) i]))
            current = i;

    auto index = current >= 0 ? wrapIndex (current, delta, count) : (delta <= 0 ? count - 1 : 0);

    // A file that fails to load is passed over in the same direction. The limit on attempts ends
    // the search when nothing can be loaded, and then no change is announced.
    for (int attempt = 0; attempt < count; ++attempt)
    {
        const auto& entry = list[(size_t) index];
        auto applied = true;

        if (entry.factoryIndex >= 0)
            loadFactoryPreset (entry.factoryIndex);
        else
            applied = loadPresetFile (entry.file);

        if (applied)
        {
            if (onProgramChanged != nullptr)
                onProgramChanged();

            return;
        }

        index = wrapIndex (index, delta, count);
    }
}

// The values are stored in the order of rangedParameters, bypass and locked ones included, so that
// isModified can pair them by position.
void PresetStore::markCurrent (const juce::String& name, int factoryIndex, const juce::File& file)
{
    std::vector<float> values;
    values.reserve (rangedParameters.size());

    for (auto* parameter : rangedParameters)
        values.push_back (parameter->getValue());

    const juce::ScopedLock sl (lock);
    currentName = name;
    currentIndex = factoryIndex;
    currentFile = file;
    referenceValues = std::move (values);
}

bool PresetStore::isModified() const
{
    const juce::ScopedLock sl (lock);

    if (currentName.isEmpty())
        return false;

    // restoreCurrent empties the snapshot to mean modified, and this difference in size is how
    // that is recognised.
    if (rangedParameters.size() != referenceValues.size())
        return true;

    for (size_t i = 0; i < rangedParameters.size(); ++i)
    {
        const auto* parameter = rangedParameters[i];

        if (parameter->paramID == masterBypassId || isLocked (parameter->paramID))
            continue;

        if (std::abs (parameter->getValue() - referenceValues[i]) > modifiedTolerance)
            return true;
    }

    return false;
}

// A factory preset is matched by index and a file by path, not by name, so presets of the same
// name stay apart.
bool PresetStore::isCurrentEntry (const PresetEntry& entry) const
{
    const juce::ScopedLock sl (lock);

    if (currentName.isEmpty())
        return false;

    if (entry.factoryIndex >= 0)
        return entry.factoryIndex == currentIndex;

    return currentIndex == -1 && isSameFile (entry.file, currentFile);
}

juce::File PresetStore::currentUserPresetFile() const
{
    const auto folder = presetFolder (productName);
    const juce::ScopedLock sl (lock);

    if (currentIndex == -1 && currentFile != juce::File() && folder != juce::File() && currentFile.isAChildOf (folder)
        && currentFile.existsAsFile())
        return currentFile;

    return {};
}

// Sets only the current preset and its mark; no parameter is changed. A factory preset wins over a
// file of the same name, and the product's own files win over a sibling's because they come first
// in the list. A name found nowhere is kept with index -1 and no file.
void PresetStore::restoreCurrent (const juce::String& name, bool modified)
{
    auto index = -1;
    juce::File file;

    if (name.isNotEmpty())
    {
        for (size_t i = 0; i < factoryPresets.size(); ++i)
        {
            if (factoryPresets[i].name == name)
            {
                index = (int) i;
                break;
            }
        }

        if (index < 0)
        {
            for (const auto& entry : listPresets())
            {
                if (entry.factoryIndex < 0 && entry.name == name)
                {
                    file = entry.file;
                    break;
                }
            }
        }
    }

    // Taken after the disk scan, so that other threads do not wait for it, and held over both
    // steps, so that none sees a modified preset as unmodified in between.
    const juce::ScopedLock sl (lock);
    markCurrent (name, index, file);

    if (modified)
        referenceValues.clear();
}

void PresetStore::setLocked (const juce::String& identifier, bool shouldBeLocked)
{
    const juce::ScopedLock sl (lock);

    if (shouldBeLocked)
        lockedIds.addIfNotAlreadyThere (identifier);
    else
        lockedIds.removeString (identifier);
}

// isModified calls this with the lock already held, so the lock must stay re-entrant.
bool PresetStore::isLocked (const juce::String& identifier) const
{
    const juce::ScopedLock sl (lock);
    return lockedIds.contains (identifier);
}

void PresetStore::setLockedIds (const juce::StringArray& identifiers)
{
    // A set for the duplicate test: the list comes from a host project, and a crafted one with a
    // great many entries must not take quadratic time.
    std::unordered_set<juce::String> seen;
    juce::StringArray unique;

    // The first of equal identifiers keeps its place: a, b, a and an empty one become a, b.
    for (const auto& identifier : identifiers)
        if (identifier.isNotEmpty() && seen.insert (identifier).second)
            unique.add (identifier);

    const juce::ScopedLock sl (lock);
    lockedIds = std::move (unique);
}

juce::String PresetStore::getCurrentName() const
{
    const juce::ScopedLock sl (lock);
    return currentName;
}

// The value -1 stands for a preset from a file as well as for none; the current name tells them
// apart.
int PresetStore::getCurrentIndex() const
{
    const juce::ScopedLock sl (lock);
    return currentIndex;
}

int PresetStore::getNumFactoryPresets() const
{
    const juce::ScopedLock sl (lock);
    return (int) factoryPresets.size();
}

juce::String PresetStore::getFactoryPresetName (int index) const
{
    const juce::ScopedLock sl (lock);

    if (index < 0 || index >= (int) factoryPresets.size())
        return {};

    return factoryPresets[(size_t) index].name;
}

juce::StringArray PresetStore::getLockedIds() const
{
    const juce::ScopedLock sl (lock);
    return lockedIds;
}
} // namespace thornwade::presets
