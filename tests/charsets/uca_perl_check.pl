#!/usr/bin/perl
# Checks the order of the untailored UCA 4.0.0 and 5.2.0 collations (utf8mb4_unicode_ci and
# utf8mb4_unicode_520_ci, primary level only) and of the untailored UCA 9.0.0 collations
# (utf8mb4_0900_ai_ci, utf8mb4_0900_as_ci, utf8mb4_0900_as_cs: one, two and three levels)
# against Perl's Unicode::Collate loaded with the same DUCET file, non-ignorable variable
# weighting, no normalisation, at the same number of levels (UCA_Version 34 for 9.0.0).
#
# Usage: uca_perl_check.pl DUMP_PROGRAM DATA_DIR
#
# DUMP_PROGRAM (uca_perl_check.cc) prints our sort key of each input line. The word lists are a
# fixed set of words in several scripts plus pseudo-random words (a fixed seed) over the code
# points both sides weigh by the same rules. Perl sorts them; every pair of neighbours and a set
# of random pairs must compare alike under our keys.
#
# Intended differences, kept out of the word lists (the tables follow the rules of the built-in
# records, not the full algorithm):
# - The DUCET's own contractions (e.g. U+0430 U+0306): the built-in records have none, so a word
#   with a code point that starts one is skipped.
# - Code points with more than 8 primary weights (a few ligatures such as U+FDFA): the tables keep
#   the first 8.
# - Code points not listed in the DUCET but lying in a page that has entries: they are ignorable
#   in the tables, Unicode::Collate gives them implicit weights.
# - UCA 4.0.0: every code point above U+FFFF weighs 0xFFFD; Hangul syllables get implicit
#   weights instead of the weights of their jamo.
# - Implicit weights: only U+3400..U+4DB5 and U+4E00..U+9FA5 get the Han bases (also in 5.2.0);
#   Unicode::Collate treats U+9FA6..U+9FCB and the supplementary Han blocks as Han in 5.2.0.
# - Thai and Lao prevowels: Unicode::Collate reorders them for UCA 4.0.0 (rearrange); the
#   tables do not, so the check turns rearrangement off.
#
# UCA 9.0.0 keeps every collation element of a code point at three levels, so of the list above
# only the DUCET's contractions and the unlisted code points of listed pages stay out (Hangul
# syllables, all Han blocks, Tangut and U+FDFA's 18 elements are in). One more difference:
# - The unassigned code points of the Tangut blocks (U+187ED..U+187FF, U+18AF3..U+18AFF): the
#   scanner gives the whole range U+17000..U+18AFF the Tangut base 0xFB00, as the file's
#   @implicitweights line says; Unicode::Collate gives it only to assigned Tangut, the others
#   the base of unassigned code points. The word lists use assigned Tangut only.
use strict;
use warnings;
use File::Spec;
use File::Temp qw(tempdir);
use Unicode::Collate;

my ($dump, $data_dir) = @ARGV;
die "usage: $0 DUMP_PROGRAM DATA_DIR\n" unless defined $data_dir;

# Unicode::Collate looks its table up below @INC as Unicode/Collate/<name>: offer the file there.
my $tmp = tempdir(CLEANUP => 1);
mkdir "$tmp/Unicode";
mkdir "$tmp/Unicode/Collate";
unshift @INC, $tmp;

my @fixed_words = (
    'a', 'A', 'b', 'ab', 'abc', 'Abc', 'ABC', 'abd', 'resume', "r\x{e9}sum\x{e9}", 'cote',
    "cot\x{e9}", "c\x{f4}te", "c\x{f4}t\x{e9}", 'Stra' . "\x{df}" . 'e', 'Strasse', 'strasse',
    "M\x{fc}ller", 'Mueller', 'Muller', "\x{c5}ngstr\x{f6}m", 'Angstrom', "se\x{f1}or", 'senor',
    'senior', "\x{141}\x{f3}d\x{17a}", 'Lodz', "\x{10c}esk\x{fd}", 'Cesky', "\x{e6}ble", 'aeble',
    "\x{391}\x{3b8}\x{3ae}\x{3bd}\x{3b1}", "\x{3b1}\x{3b8}\x{3b7}\x{3bd}\x{3b1}",
    "\x{41c}\x{43e}\x{441}\x{43a}\x{432}\x{430}", "\x{43c}\x{43e}\x{441}\x{43a}\x{432}\x{430}",
    "\x{5e9}\x{5dc}\x{5d5}\x{5dd}", "\x{627}\x{644}\x{639}\x{631}\x{628}\x{64a}\x{629}",
    "\x{939}\x{93f}\x{928}\x{94d}\x{926}\x{940}", "\x{30ab}\x{30bf}\x{30ab}\x{30ca}",
    "\x{3072}\x{3089}\x{304c}\x{306a}", "\x{4e2d}\x{6587}", "\x{4e00}", "\x{3400}", "\x{9fa5}",
    '1', '10', '2', '1.5', '1,5', '-1', 'a b', 'a-b', 'a_b', 'ab ', ' ab', "a\tb", 'x' x 20,
    "\x{fb01}le", 'file', "\x{2460}", '1', "\x{ff21}", 'A', "\x{2167}", 'VIII',
);

sub load_ducet {
    my ($path, $maxchar) = @_;
    my (%nprim, %starts, %pages);
    open(my $fh, '<', $path) or die "$path: $!\n";
    while (my $line = <$fh>) {
        $line =~ s/#.*//;
        next if $line =~ /^\s*(\@|$)/;
        my ($cps, $ces) = split /;/, $line, 2;
        my @cp = map { hex } split ' ', $cps;
        if (@cp > 1) {
            $starts{ $cp[0] } = 1;
            next;
        }
        next if $cp[0] > $maxchar;
        my @prim = grep { $_ != 0 } map { hex } ($ces =~ /\[[.*]([0-9A-Fa-f]+)\./g);
        $nprim{ $cp[0] } = scalar @prim;
        $pages{ $cp[0] >> 8 } = 1;
    }
    return (\%nprim, \%starts, \%pages);
}

# A fixed linear congruential generator: the same words on every Perl.
my $seed = 20240611;
sub rnd {
    my ($n) = @_;
    $seed = ($seed * 1103515245 + 12345) % 2147483648;
    return int(($seed / 2147483648) * $n);
}

sub check_version {
    my ($file, $tag, $uca_version, $maxchar, $level, $v900) = @_;
    my $path = File::Spec->catfile($data_dir, $file);
    my $link = "$tmp/Unicode/Collate/$file";
    -l $link or symlink($path, $link) or die "symlink $path: $!\n";
    my $coll = Unicode::Collate->new(
        table         => $file,
        normalization => undef,
        variable      => 'non-ignorable',
        UCA_Version   => $uca_version,
        level         => $level,
        rearrange     => [],
    );
    my ($nprim, $starts, $pages) = load_ducet($path, $maxchar);

    my $usable = $v900 ? sub {
        my ($cp) = @_;
        return 0 if $cp > $maxchar || $starts->{$cp};
        return 0 if $cp == 0x00 || $cp == 0x0A;           # they would cut the line
        return 1 if exists $nprim->{$cp};
        return 0 if $pages->{ $cp >> 8 } && !($cp >= 0xD700 && $cp <= 0xD7A3);
        return 0 if $cp >= 0xD800 && $cp <= 0xDFFF;       # surrogates
        return 0 if ($cp & 0xFFFE) == 0xFFFE || ($cp >= 0xFDD0 && $cp <= 0xFDEF);
        return 1;
    } : sub {
        my ($cp) = @_;
        return 0 if $cp > $maxchar || $starts->{$cp};
        return $nprim->{$cp} <= 8 if exists $nprim->{$cp};
        return 0 if $pages->{ $cp >> 8 };                 # unlisted in a listed page
        return 0 if $cp >= 0xAC00 && $cp <= 0xD7A3;       # Hangul syllables
        return 0 if $cp >= 0xD800 && $cp <= 0xDFFF;       # surrogates
        return 0 if $cp >= 0x9FA6 && $cp <= 0x9FFF;       # Han beyond the 4.0.0 block
        return 0 if $cp >= 0x20000 && $cp <= 0x2FFFF;     # supplementary Han
        return 0 if ($cp & 0xFFFE) == 0xFFFE || ($cp >= 0xFDD0 && $cp <= 0xFDEF);
        return 1;
    };

    my @pool = grep { $usable->($_) } sort { $a <=> $b } keys %$nprim;
    my @common = grep { $usable->($_) } (0x20 .. 0x7E, 0xA0 .. 0x17F, 0x370 .. 0x3FF,
                                          0x400 .. 0x45F, 0x300 .. 0x30F);
    my @implicit = grep { $usable->($_) } (0x3400, 0x3401, 0x4DB5, 0x4E00, 0x4E01, 0x9FA5, 0x0870,
                                            0x2FE0, 0xE000, 0xE001, 0x31FF0, 0x10FFFD, 0x9FD5,
                                            0x9FD6, 0x20000, 0x2A6D6, 0x2B81D, 0x2B820, 0x2CEA1,
                                            0x2CEA2, 0x17000, 0x187EC, 0x18800, 0x18AF2, 0x18B00, 0xAC00, 0xAC01,
                                            0xD7A3, 0xFDFA, 0xFA0E, 0xFA29, 0xFA2A);
    my @words = grep {
        my $ok = 1;
        $ok &&= $usable->(ord $_) for split //, $_;
        $ok;
    } @fixed_words;
    for my $i (1 .. 4000) {
        my $len = 1 + rnd(8);
        my $w = '';
        for (1 .. $len) {
            my $r = rnd(100);
            my $set = $r < 60 ? \@common : $r < 95 ? \@pool : \@implicit;
            $w .= chr($set->[ rnd(scalar @$set) ]);
        }
        push @words, $w;
    }

    my $in = "$tmp/words-$tag.txt";
    open(my $out, '>:encoding(UTF-8)', $in) or die "$in: $!\n";
    print $out "$_\n" for @words;
    close $out;
    my @keys = `"$dump" $tag < "$in"`;
    die "$dump failed\n" if $? != 0 || @keys != @words;
    chomp @keys;
    my %key;
    $key{ $words[$_] } = $keys[$_] for 0 .. $#words;

    my @sorted = sort { $coll->cmp($a, $b) } @words;
    my $fails = 0;
    my $check = sub {
        my ($x, $y) = @_;
        my $want = $coll->cmp($x, $y);
        my $got = $key{$x} cmp $key{$y};
        return if $want == $got;
        $fails++;
        if ($fails <= 20) {
            printf "%s (%s): Unicode::Collate gives %d, our keys %d for [%s] vs [%s] (keys %s %s)\n",
                $file, $tag, $want, $got, join(' ', map { sprintf 'U+%04X', ord } split //, $x),
                join(' ', map { sprintf 'U+%04X', ord } split //, $y), $key{$x}, $key{$y};
        }
    };
    $check->($sorted[ $_ - 1 ], $sorted[$_]) for 1 .. $#sorted;
    $check->($words[ rnd(scalar @words) ], $words[ rnd(scalar @words) ]) for 1 .. 4000;
    printf "%s (%s): %d words, %d disagreements\n", $file, $tag, scalar @words, $fails;
    return $fails;
}

my $fails = 0;
$fails += check_version('allkeys-4.0.0.txt', '400', 11, 0xFFFF, 1, 0);
$fails += check_version('allkeys-5.2.0.txt', '520', 20, 0x10FFFF, 1, 0);
$fails += check_version('allkeys-9.0.0.txt', "900-$_", 34, 0x10FFFF, $_, 1) for 1 .. 3;
exit($fails ? 1 : 0);
