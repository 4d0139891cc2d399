#pragma once
// Texts fixed when the program is built: the version, the build label and the build-time settings
// (web site, About credits and links, donation addresses). Portable: no Windows header.
#include <cstddef>

#include "base/product_name.h" // product_name

extern const char product_version_text[]; // "3.4.0-beta2"
extern const wchar_t product_version_wide[];
// The settings dialog's caption: name, version, build date and source-control description.
extern const char build_label[];

extern const char website_url[];
extern const char about_first_link[];    // the address the About dialog's first link opens
extern const char about_first_credits[]; // the credits line under it
extern const char about_second_credits[];
extern const char about_second_link[];
extern const char about_licence_text[];

// The coins of the Donate dialog, in their order. An empty address means none was configured. Set at
// build time; not const so that tests can give a coin an address.
struct DonationCoin {
    const wchar_t* name;
    const wchar_t* address;
};
inline constexpr size_t donation_coin_count = 5;
extern DonationCoin donation_coins[donation_coin_count];
