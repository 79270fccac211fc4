#!/usr/bin/perl
# Writes the COMMANDS section of klv640ctl's manual, for help2man --include, from the program
# itself: the commands its --help lists, and for each the usage, the description and the own
# options of `klv640ctl COMMAND --help` (the options every command takes are in OPTIONS).
# Perl, as help2man is: wherever the manuals are built, it is there.
#   ctlcommands.pl PATH/TO/klv640ctl OUTPUT.h2m
use strict;
use warnings;

my ($program, $output) = @ARGV;
die "usage: $0 PROGRAM OUTPUT\n" unless defined $output;

sub help_of {
    open(my $pipe, '-|', $program, @_, '--help') or die "$program: $!\n";
    local $/;
    my $text = <$pipe>;
    close($pipe) or die "$program @_ --help failed\n";
    return split /\n/, $text;
}

# Each option of a help text: its spelling ("-H, --host <HOST[:PORT]>") and its description.
sub options_of {
    my @options;
    my $within = 0;
    for (@_) {
        if ($_ eq 'Options:') {
            $within = 1;
        } elsif ($within && /^  (-\S.*?)  +(.*)$/) {
            push @options, [$1, $2];
        } elsif ($within && @options && /^ {3,}(.*)$/) {
            $options[-1][1] .= " $1";
        } else {
            $within = 0;
        }
    }
    return @options;
}

sub names_in { return $_[0] =~ /(--?[a-zA-Z][-a-zA-Z]*)/g; }

sub roff {
    my ($text) = @_;
    $text =~ s/\\/\\e/g;
    $text =~ s/-/\\-/g;
    $text =~ s/^([.'])/\\&$1/;
    return $text;
}

my @main = help_of();
my %common = map { $_ => 1 } map { names_in($_->[0]) } options_of(@main);
my @commands;
my $within = 0;
for (@main) {
    if ($_ eq 'Commands:') { $within = 1; next; }
    last if $within && $_ eq '';
    push @commands, $1 if $within && /^  ([a-z]+) /;
}
die "$program --help lists no commands\n" unless @commands;

my $manual = "[COMMANDS]\n"
    . "Each command as \\fBklv640ctl\\fR \\fICOMMAND\\fR \\fB\\-\\-help\\fR tells it; every command also takes\n"
    . "the options above.\n";
for my $command (@commands) {
    my ($usage, @rest) = help_of($command);
    $usage =~ s/^Usage: .*?\[options\] //;
    $manual .= '.SS "klv640ctl ' . roff($usage) . "\"\n";
    for (@rest) {
        last if $_ eq '';
        $manual .= roff($_) . "\n";
    }
    for my $option (options_of(@rest)) {
        my ($spelling, $description) = @$option;
        next unless grep { !$common{$_} } names_in($spelling);
        $spelling = roff($spelling);
        $spelling =~ s/((?:\\-)+[a-zA-Z](?:[a-zA-Z]|\\-)*)/\\fB$1\\fR/g;
        $manual .= ".TP\n$spelling\n" . roff($description) . "\n";
    }
}
open(my $file, '>', $output) or die "$output: $!\n";
print $file $manual;
close($file) or die "$output: $!\n";
