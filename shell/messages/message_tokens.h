// Token enumerations of the ten message packages, generated from the package
// files (one MSG(NAME, text) line per message; token 1 is the language name,
// and tokens count up from there in file order).
#pragma once
#include "firmware/uefi_base.h"

enum class MessagePackage : UINT8 {
  ShellCore = 0,
  Level1,
  Level2,
  Level3,
  Driver1,
  Debug1,
  Network1,
  Tftp,
  Bcfg,
  ProtocolInfo,
  Count,
};

#define MSG(Name, Text) Name,
// clang-format off
namespace ShellCoreMsg { enum Token : UINT16 { STR_TOKEN_ZERO_ = 0,
#include "shell/messages/shell_core_messages.h"
  TokenEnd }; }
namespace Level1Msg { enum Token : UINT16 { STR_TOKEN_ZERO_ = 0,
#include "shell/messages/level1_messages.h"
  TokenEnd }; }
namespace Level2Msg { enum Token : UINT16 { STR_TOKEN_ZERO_ = 0,
#include "shell/messages/level2_messages.h"
  TokenEnd }; }
namespace Level3Msg { enum Token : UINT16 { STR_TOKEN_ZERO_ = 0,
#include "shell/messages/level3_messages.h"
  TokenEnd }; }
namespace Driver1Msg { enum Token : UINT16 { STR_TOKEN_ZERO_ = 0,
#include "shell/messages/driver1_messages.h"
  TokenEnd }; }
namespace Debug1Msg { enum Token : UINT16 { STR_TOKEN_ZERO_ = 0,
#include "shell/messages/debug1_messages.h"
  TokenEnd }; }
namespace Network1Msg { enum Token : UINT16 { STR_TOKEN_ZERO_ = 0,
#include "shell/messages/network1_messages.h"
  TokenEnd }; }
namespace TftpMsg { enum Token : UINT16 { STR_TOKEN_ZERO_ = 0,
#include "shell/messages/tftp_messages.h"
  TokenEnd }; }
namespace BcfgMsg { enum Token : UINT16 { STR_TOKEN_ZERO_ = 0,
#include "shell/messages/bcfg_messages.h"
  TokenEnd }; }
namespace ProtocolInfoMsg { enum Token : UINT16 { STR_TOKEN_ZERO_ = 0,
#include "shell/messages/protocol_info_messages.h"
  TokenEnd }; }
// clang-format on
#undef MSG

// The package of a token type: Level2Msg::Token -> MessagePackage::Level2.
template <typename TokenType> struct MessagePackageOf;
#define MESSAGE_PACKAGE_OF(Ns, Package) \
  template <> struct MessagePackageOf<Ns::Token> { static constexpr MessagePackage Value = MessagePackage::Package; };
MESSAGE_PACKAGE_OF(ShellCoreMsg, ShellCore)
MESSAGE_PACKAGE_OF(Level1Msg, Level1)
MESSAGE_PACKAGE_OF(Level2Msg, Level2)
MESSAGE_PACKAGE_OF(Level3Msg, Level3)
MESSAGE_PACKAGE_OF(Driver1Msg, Driver1)
MESSAGE_PACKAGE_OF(Debug1Msg, Debug1)
MESSAGE_PACKAGE_OF(Network1Msg, Network1)
MESSAGE_PACKAGE_OF(TftpMsg, Tftp)
MESSAGE_PACKAGE_OF(BcfgMsg, Bcfg)
MESSAGE_PACKAGE_OF(ProtocolInfoMsg, ProtocolInfo)
#undef MESSAGE_PACKAGE_OF

template <typename TokenType>
concept MessageToken = requires { MessagePackageOf<TokenType>::Value; };
