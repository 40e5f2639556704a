// Fuzzes the browser's IFR walker and what the browser does with a form:
// any forms package either reads or is refused; for one that reads, every
// condition is evaluated, every form rendered and driven by a fixed run of
// keys over a store of the declared size, never touching memory outside it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "emulator/hii/browser_session.h"
#include "emulator/hii/ifr_form.h"
#include "firmware/simple_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<uint8_t> pkg(4 + size);
  uint32_t len = uint32_t(pkg.size());
  pkg[0] = uint8_t(len);
  pkg[1] = uint8_t(len >> 8);
  pkg[2] = uint8_t(len >> 16);
  pkg[3] = EFI_HII_PACKAGE_FORMS;
  if (size) memcpy(pkg.data() + 4, data, size);
  std::vector<emu::IfrFormSet> sets;
  if (!emu::ParseFormPackage(pkg.data(), pkg.size(), sets, nullptr)) return 0;
  static const emu::BrowserKey kKeys[] = {
      {SCAN_DOWN, 0}, {0, u' '}, {0, u'\r'}, {0, u'9'}, {0, u'\r'}, {SCAN_DOWN, 0}, {0, u'+'}, {0, u'-'},
      {0, u'\r'},     {0, 8},    {0, u'x'},  {0, u'\r'}, {SCAN_F9, 0}, {SCAN_UP, 0}, {SCAN_ESC, 0}, {0, u'y'}};
  for (const emu::IfrFormSet &fs : sets) {
    auto value = [](EFI_QUESTION_ID id) -> std::optional<uint64_t> { return id; };
    for (const auto &c : fs.Conditions) emu::EvaluateIfrCondition(c, value);
    for (size_t f = 0; f < fs.Forms.size() && f < 4; ++f) {
      std::map<EFI_VARSTORE_ID, emu::BrowserStore> stores;
      for (const emu::IfrVarStore &vs : fs.VarStores) stores[vs.Id] = {std::vector<uint8_t>(vs.Size, 0x11), true, false};
      emu::BrowserSession session(fs, f, stores);
      auto text = [](EFI_STRING_ID id) { return std::u16string(id % 50, u'x'); };
      session.Render(80, text);
      for (const emu::BrowserKey &k : kKeys) {
        emu::BrowserEvent e = session.HandleKey(k);
        if ((e.What == emu::BrowserEvent::Changed || e.What == emu::BrowserEvent::Action) &&
            e.Statement >= fs.Forms[f].Statements.size())
          abort();
        session.Render(40, text);
      }
      for (auto &[id, s] : session.Stores())
        if (fs.Store(id) && s.Bytes.size() != fs.Store(id)->Size) abort();
    }
  }
  return 0;
}
