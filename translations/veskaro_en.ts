<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ja_JP">
<context>
    <name>Reconst</name>
    <message>
        <source>漏洩検査器 PLX-240</source>
        <comment>_APPTITLE</comment>
        <translation>Leak Tester PLX-240</translation>
    </message>
    <message>
        <source>漏洩検査器</source>
        <comment>_TESTERTITLE</comment>
        <translation>Leak Tester</translation>
    </message>
    <message>
        <source>書き込みが出来ません</source>
        <comment>_WriteFileError</comment>
        <translation>Cannot write the file.</translation>
    </message>
    <message>
        <source>読み込みが出来ません</source>
        <comment>_ReadFileError</comment>
        <translation>Cannot read the file.</translation>
    </message>
    <message>
        <source>ファイル言語が一致しません</source>
        <comment>_ReadLangError</comment>
        <translation>The language of the file does not match.</translation>
    </message>
    <message>
        <source>保存</source>
        <comment>_CaptionSave</comment>
        <translation>Save</translation>
    </message>
    <message>
        <source>読込</source>
        <comment>_CaptionLoad</comment>
        <translation>Load</translation>
    </message>
    <message>
        <source>保存中...</source>
        <comment>_CaptionSaveing</comment>
        <translation>Saving...</translation>
    </message>
    <message>
        <source>読込中...</source>
        <comment>_CaptionLoading</comment>
        <translation>Loading...</translation>
    </message>
    <message>
        <source>確認中...</source>
        <comment>_CaptionChecking</comment>
        <translation>Checking...</translation>
    </message>
    <message>
        <source>コピー中...</source>
        <comment>_CaptionCopying</comment>
        <translation>Copying...</translation>
    </message>
    <message>
        <source>データエラー</source>
        <comment>_CaptionDataError</comment>
        <translation>Data error</translation>
    </message>
    <message>
        <source>最後まで取得されていません</source>
        <comment>_CaptionNotComplete</comment>
        <translation>Not acquired to the end</translation>
    </message>
    <message>
        <source>最初から初めてください</source>
        <comment>_CaptionPleaseStartFromTheBeginning</comment>
        <translation>Please start again from the beginning.</translation>
    </message>
    <message>
        <source>アプリケーションを終了しますか？</source>
        <comment>_DoYouAppEndQuestion</comment>
        <translation>Quit the application?</translation>
    </message>
    <message>
        <source>開始しますか？</source>
        <comment>_DoYouTmStartQuestion</comment>
        <translation>Start?</translation>
    </message>
    <message>
        <source>終了しますか？</source>
        <comment>_DoYouTmEndQuestion</comment>
        <translation>Stop?</translation>
    </message>
    <message>
        <source>受信待機中...</source>
        <comment>_DoYouTmWaitingQuestion</comment>
        <translation>Waiting for data...</translation>
    </message>
    <message>
        <source>エラー</source>
        <comment>_ErrorMessage_Sub</comment>
        <translation>Error</translation>
    </message>
    <message>
        <source>確認</source>
        <comment>_QuestionMessage_Sub</comment>
        <translation>Confirmation</translation>
    </message>
</context>
</TS>
