// Loads arbitrary bytes as a settings file. Beyond "no crash": the canonical
// text of the loaded record is a fixed point. Loaded again it gives the same
// text, a record that loads back to itself, and the same values as the first
// load (a fraction read from a whole percent may settle one percent lower,
// as 29 does: 0.29 is written as 28, but it prints the same afterwards).
#include <stdint.h>
#include <stdlib.h>

#include "fuzz_settings.h"

using namespace quoril;  // the settings tool's internals under test

namespace {

Settings loadText(std::string_view text) {
  return loadFuzzInput(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

bool sameRecord(const Settings& a, const Settings& b) {
  for (const SettingField& f : kSettingFields) {
    if (!sameField(a, b, f)) return false;
  }
  return true;
}

// The first load against its canonical reload: equal but for the fraction's
// binary tail.
bool sameValues(const Settings& a, const Settings& b) {
  for (const SettingField& f : kSettingFields) {
    if (f.form == FieldForm::Percent) {
      if (percentOf(a.*f.member.fraction) != percentOf(b.*f.member.fraction)) return false;
    } else if (!sameField(a, b, f)) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Settings first = loadFuzzInput(data, size);
  TextBuffer firstText;
  appendSettingsText(first, firstText);

  const Settings second = loadText(firstText.view());
  TextBuffer secondText;
  appendSettingsText(second, secondText);
  const Settings third = loadText(secondText.view());

  if (firstText.view() != secondText.view()) abort();
  if (!sameRecord(second, third)) abort();
  if (!sameValues(first, second)) abort();
  return 0;
}
