// app_ip4form: opens the IPv4 driver's setup form of every NIC in the form
// browser (each form package list holding its form set, one SendForm each) and prints
// the browser's status and action request.
#include "firmware/hii.h"
#include "firmware/runtime/image.h"
#include "firmware/simple_text.h"

namespace {
EFI_GUID gDatabaseGuid = EFI_HII_DATABASE_PROTOCOL_GUID;
EFI_GUID gBrowserGuid = EFI_FORM_BROWSER2_PROTOCOL_GUID;
EFI_GUID gFormSetGuid = {0x9b942747, 0x154e, 0x4d29, {0xa4, 0x36, 0xbf, 0x71, 0x00, 0xc8, 0xb5, 0x3b}};

void Print(const CHAR16 *s) { rt::gST->ConOut->OutputString(rt::gST->ConOut, const_cast<CHAR16 *>(s)); }
void Dec(UINT64 v) {
  CHAR16 buf[24], out[24];
  int n = 0;
  do {
    buf[n++] = static_cast<CHAR16>(u'0' + v % 10);
    v /= 10;
  } while (v);
  for (int i = 0; i < n; ++i) out[i] = buf[n - 1 - i];
  out[n] = 0;
  Print(out);
}
} // namespace

EFI_STATUS ImageMain(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  EFI_HII_DATABASE_PROTOCOL *db = nullptr;
  EFI_FORM_BROWSER2_PROTOCOL *browser = nullptr;
  if (EFI_ERROR(rt::gBS->LocateProtocol(&gDatabaseGuid, nullptr, reinterpret_cast<void **>(&db))) ||
      EFI_ERROR(rt::gBS->LocateProtocol(&gBrowserGuid, nullptr, reinterpret_cast<void **>(&browser)))) {
    Print(u"no HII database or form browser\r\n");
    return EFI_NOT_FOUND;
  }
  EFI_HII_HANDLE lists[16];
  UINTN size = sizeof lists;
  EFI_STATUS s = db->ListPackageLists(db, EFI_HII_PACKAGE_FORMS, nullptr, &size, lists);
  if (EFI_ERROR(s)) {
    Print(u"no IPv4 setup form\r\n");
    return s;
  }
  for (UINTN i = 0; i < size / sizeof lists[0]; ++i) {
    EFI_BROWSER_ACTION_REQUEST request = EFI_BROWSER_ACTION_REQUEST_NONE;
    s = browser->SendForm(browser, &lists[i], 1, &gFormSetGuid, 0, nullptr, &request);
    if (s == EFI_NOT_FOUND) continue; // another driver's form set
    Print(u"form ");
    Dec(i);
    Print(EFI_ERROR(s) ? u": status error " : u": status 0");
    if (EFI_ERROR(s)) Dec(s & 0xFFFF);
    Print(u", action request ");
    Dec(request);
    Print(u"\r\n");
  }
  return EFI_SUCCESS;
}
