/*
 * Defines the build-time texts declared in product_info.h from preprocessor symbols, each with a
 * fallback used when the build passes no definition. Narrow texts come straight from the macros.
 * Wide ones go through the two-step VORLITH_WIDEN so the macro is expanded before L is pasted on.
 * build_label is joined from adjacent literals at compile time, and donation_coins pairs fixed
 * coin names with addresses that stay empty unless the build supplies them.
 */
#include "ui/dialogs/product_info.h"

#include "base/product_name.h"

// The build passes these as compile definitions (CMake cache variables, see README.md).
#ifndef VORLITH_VERSION_TEXT
#define VORLITH_VERSION_TEXT "3.4.0-beta2"
#endif
#ifndef VORLITH_BUILD_DATE
// Fallback placeholders keep build_label readable when the build gives no date or source
// description.
#define VORLITH_BUILD_DATE "unknown date"
#endif
#ifndef VORLITH_SOURCE_DESCRIPTION
#define VORLITH_SOURCE_DESCRIPTION "unknown source"
#endif
#ifndef VORLITH_WEBSITE_URL
#define VORLITH_WEBSITE_URL "https://vorlith.app"
#endif
#ifndef VORLITH_ABOUT_FIRST_LINK
// Both About links default to the website address, so a build that sets only that one still has
// working links.
#define VORLITH_ABOUT_FIRST_LINK VORLITH_WEBSITE_URL
#endif
#ifndef VORLITH_ABOUT_FIRST_CREDITS
#define VORLITH_ABOUT_FIRST_CREDITS "The Vorlith project"
#endif
#ifndef VORLITH_ABOUT_CREDITS
#define VORLITH_ABOUT_CREDITS "The Vorlith contributors"
#endif
#ifndef VORLITH_ABOUT_SECOND_LINK
#define VORLITH_ABOUT_SECOND_LINK VORLITH_WEBSITE_URL
#endif
#ifndef VORLITH_DONATE_BTC
// Empty by default: the Donate dialog lists such a coin as "(not configured)", and Copy reports it
// instead of copying.
#define VORLITH_DONATE_BTC ""
#endif
#ifndef VORLITH_DONATE_ETH
#define VORLITH_DONATE_ETH ""
#endif
#ifndef VORLITH_DONATE_LTC
#define VORLITH_DONATE_LTC ""
#endif
#ifndef VORLITH_DONATE_SOL
#define VORLITH_DONATE_SOL ""
#endif
#ifndef VORLITH_DONATE_USDT
#define VORLITH_DONATE_USDT ""
#endif

// ## pastes L onto the argument's spelling without expanding it.
#define VORLITH_WIDEN_(text) L##text
// The extra level expands a macro argument first, so VORLITH_WIDEN(VORLITH_VERSION_TEXT) yields
// the wide literal of its value rather than an L pasted onto the macro's name.
#define VORLITH_WIDEN(text) VORLITH_WIDEN_(text)

const char product_version_text[] = VORLITH_VERSION_TEXT;
const wchar_t product_version_wide[] = VORLITH_WIDEN(VORLITH_VERSION_TEXT);
// Adjacent string literals join at compile time, so every part, VORLITH_PRODUCT_NAME included,
// must expand to a narrow string literal.
const char build_label[] = VORLITH_PRODUCT_NAME " " VORLITH_VERSION_TEXT " (built " VORLITH_BUILD_DATE
                                                ") [" VORLITH_SOURCE_DESCRIPTION "]";

const char website_url[] = VORLITH_WEBSITE_URL;
const char about_first_link[] = VORLITH_ABOUT_FIRST_LINK;
const char about_first_credits[] = VORLITH_ABOUT_FIRST_CREDITS;
const char about_second_credits[] = VORLITH_ABOUT_CREDITS;
const char about_second_link[] = VORLITH_ABOUT_SECOND_LINK;
const char about_licence_text[] =
    "Vorlith records the screen and sound you choose into MP4 files on this computer. It sends nothing "
    "anywhere; the only network request it makes is the update check you start yourself, which reads one "
    "small text file from the project's web site.\n\n"
    "This program is provided \"as is\", without warranty of any kind, express or implied. In no event "
    "shall the authors be liable for any claim, damages or other liability arising from its use.\n\n"
    "Video and audio encoding, capture and networking are done by Windows itself.";

// Addresses are never made up: a coin without a configured address stays empty.
DonationCoin donation_coins[donation_coin_count] = {
    {L"BTC", VORLITH_WIDEN(VORLITH_DONATE_BTC)},           {L"ETH", VORLITH_WIDEN(VORLITH_DONATE_ETH)},
    {L"LTC", VORLITH_WIDEN(VORLITH_DONATE_LTC)},           {L"SOL", VORLITH_WIDEN(VORLITH_DONATE_SOL)},
    {L"USDT (ERC20)", VORLITH_WIDEN(VORLITH_DONATE_USDT)},
};
