<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="en">
<context>
    <name>AppEnvironment</name>
    <message numerus="yes">
        <source>%n records were changed while Pallo&apos;s data file couldn&apos;t be reached or written. They are kept in %1 until you merge them.</source>
        <translation>
            <numerusform>%n record was changed while Pallo&apos;s data file couldn&apos;t be reached or written. It is kept in %1 until you merge it.</numerusform>
            <numerusform>%n records were changed while Pallo&apos;s data file couldn&apos;t be reached or written. They are kept in %1 until you merge them.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n settings were changed while Pallo&apos;s settings file couldn&apos;t be reached or written. They are kept in %1 until you merge them.</source>
        <translation>
            <numerusform>%n setting was changed while Pallo&apos;s settings file couldn&apos;t be reached or written. It is kept in %1 until you merge it.</numerusform>
            <numerusform>%n settings were changed while Pallo&apos;s settings file couldn&apos;t be reached or written. They are kept in %1 until you merge them.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n moments were changed while Pallo&apos;s moments file couldn&apos;t be reached or written. They are kept in %1 until you merge them.</source>
        <translation>
            <numerusform>%n moment was changed while Pallo&apos;s moments file couldn&apos;t be reached or written. It is kept in %1 until you merge it.</numerusform>
            <numerusform>%n moments were changed while Pallo&apos;s moments file couldn&apos;t be reached or written. They are kept in %1 until you merge them.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>DataPaneModel</name>
    <message numerus="yes">
        <source>%n people</source>
        <translation>
            <numerusform>%n person</numerusform>
            <numerusform>%n people</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Merged %n records.</source>
        <translation>
            <numerusform>Merged %n record.</numerusform>
            <numerusform>Merged %n records.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>DiagnosticsModel</name>
    <message numerus="yes">
        <source>%n people indexed</source>
        <translation>
            <numerusform>%n person indexed</numerusform>
            <numerusform>%n people indexed</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>IndexRebuild</name>
    <message numerus="yes">
        <source>Indexed %n people.</source>
        <translation>
            <numerusform>Indexed %n person.</numerusform>
            <numerusform>Indexed %n people.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>ManageTagsViewModel</name>
    <message numerus="yes">
        <source>%n people</source>
        <translation>
            <numerusform>%n person</numerusform>
            <numerusform>%n people</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>It&apos;s removed from %n people.</source>
        <translation>
            <numerusform>It&apos;s removed from %n person.</numerusform>
            <numerusform>It&apos;s removed from %n people.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>PalloError</name>
    <message numerus="yes">
        <source>You can star up to %n contacts.</source>
        <translation>
            <numerusform>You can star up to %n contact.</numerusform>
            <numerusform>You can star up to %n contacts.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>You can add up to %n custom links.</source>
        <translation>
            <numerusform>You can add up to %n custom link.</numerusform>
            <numerusform>You can add up to %n custom links.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>PalloStore</name>
    <message numerus="yes">
        <source>%n records were changed both here and elsewhere: yours are kept, and the other copies are in %1.</source>
        <translation>
            <numerusform>%n record was changed both here and elsewhere: yours is kept, and the other copy is in %1.</numerusform>
            <numerusform>%n records were changed both here and elsewhere: yours are kept, and the other copies are in %1.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Merged %n records kept while Pallo&apos;s data was away.</source>
        <translation>
            <numerusform>Merged %n record kept while Pallo&apos;s data was away.</numerusform>
            <numerusform>Merged %n records kept while Pallo&apos;s data was away.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Pallo&apos;s data file was changed elsewhere: %n records from it were merged with yours.</source>
        <translation>
            <numerusform>Pallo&apos;s data file was changed elsewhere: %n record from it was merged with yours.</numerusform>
            <numerusform>Pallo&apos;s data file was changed elsewhere: %n records from it were merged with yours.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n records could not be read; they are kept in the file as they were.</source>
        <translation>
            <numerusform>%n record could not be read; it is kept in the file as it was.</numerusform>
            <numerusform>%n records could not be read; they are kept in the file as they were.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Records changed both here and on another computer were kept aside in %1.</source>
        <translation>
            <numerusform>Records changed both here and on another computer were kept aside in %1.</numerusform>
            <numerusform>Records changed both here and on another computer were kept aside in %1.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>ProfileViewModel</name>
    <message numerus="yes">
        <source>Turns %n on %1</source>
        <translation>
            <numerusform>Turns %n on %1</numerusform>
            <numerusform>Turns %n on %1</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>ProposalBuilder</name>
    <message numerus="yes">
        <source>Found %n updates</source>
        <translation>
            <numerusform>Found %n update</numerusform>
            <numerusform>Found %n updates</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Captured %n updates</source>
        <translation>
            <numerusform>Captured %n update</numerusform>
            <numerusform>Captured %n updates</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>ProposalReviewViewModel</name>
    <message numerus="yes">
        <source>Applied %n changes.</source>
        <translation>
            <numerusform>Applied %n change.</numerusform>
            <numerusform>Applied %n changes.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>RelativeDateText</name>
    <message numerus="yes">
        <source>%n minutes</source>
        <translation>
            <numerusform>%n minute</numerusform>
            <numerusform>%n minutes</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n hours</source>
        <translation>
            <numerusform>%n hour</numerusform>
            <numerusform>%n hours</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n days</source>
        <translation>
            <numerusform>%n day</numerusform>
            <numerusform>%n days</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n weeks</source>
        <translation>
            <numerusform>%n week</numerusform>
            <numerusform>%n weeks</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n months</source>
        <translation>
            <numerusform>%n month</numerusform>
            <numerusform>%n months</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n years</source>
        <translation>
            <numerusform>%n year</numerusform>
            <numerusform>%n years</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>SearchViewModel</name>
    <message numerus="yes">
        <source>%n circles</source>
        <translation>
            <numerusform>%n circle</numerusform>
            <numerusform>%n circles</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n results</source>
        <translation>
            <numerusform>%n result</numerusform>
            <numerusform>%n results</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n people</source>
        <translation>
            <numerusform>%n person</numerusform>
            <numerusform>%n people</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>SyncedFile</name>
    <message numerus="yes">
        <source>A sync program left a conflict copy of %1, %2: %n entries from it were merged with yours, and the copy is kept in %3.</source>
        <translation>
            <numerusform>A sync program left a conflict copy of %1, %2: %n entry from it was merged with yours, and the copy is kept in %3.</numerusform>
            <numerusform>A sync program left a conflict copy of %1, %2: %n entries from it were merged with yours, and the copy is kept in %3.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>A sync program left %n conflict copies of %1: what they hold is merged with yours, and they are kept in %2.</source>
        <translation>
            <numerusform>A sync program left a conflict copy of %1: what it holds is merged with yours, and it is kept in %2.</numerusform>
            <numerusform>A sync program left %n conflict copies of %1: what they hold is merged with yours, and they are kept in %2.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n conflict copies of %1 were merged with yours but stay where they are, in %2 (%3): %4</source>
        <translation>
            <numerusform>A conflict copy of %1 was merged with yours but stays where it is, in %2 (%3): %4</numerusform>
            <numerusform>%n conflict copies of %1 were merged with yours but stay where they are, in %2 (%3): %4</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Some entries in %n conflict copies of %1 can&apos;t be read: the rest is merged with yours, and the copies are left where they are, in %2 (%3).</source>
        <translation>
            <numerusform>Some entries in a conflict copy of %1 can&apos;t be read: the rest is merged with yours, and the copy is left where it is, in %2 (%3).</numerusform>
            <numerusform>Some entries in %n conflict copies of %1 can&apos;t be read: the rest is merged with yours, and the copies are left where they are, in %2 (%3).</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>A sync program left %n conflict copies of %1 that Pallo can&apos;t read; they are left as they are, in %2 (%3).</source>
        <translation>
            <numerusform>A sync program left a conflict copy of %1 that Pallo can&apos;t read; it is left as it is, in %2 (%3).</numerusform>
            <numerusform>A sync program left %n conflict copies of %1 that Pallo can&apos;t read; they are left as they are, in %2 (%3).</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n symbolic links named like conflict copies of %1 are left alone, in %2 (%3).</source>
        <translation>
            <numerusform>A symbolic link named like a conflict copy of %1 is left alone, in %2 (%3).</numerusform>
            <numerusform>%n symbolic links named like conflict copies of %1 are left alone, in %2 (%3).</numerusform>
        </translation>
    </message>
</context>
</TS>
