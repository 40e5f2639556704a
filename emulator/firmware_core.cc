// placeholder
namespace emu {}
