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
        <translation>Verifying...</translation>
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
        <translation>Not received to the end</translation>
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
        <translation>Start receiving?</translation>
    </message>
    <message>
        <source>終了しますか？</source>
        <comment>_DoYouTmEndQuestion</comment>
        <translation>Stop receiving?</translation>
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
    <message>
        <source>保存されていない検査データがあります。復元しますか？</source>
        <comment>_DoYouRestoreQuestion</comment>
        <translation>An inspection was not saved. Restore it?</translation>
    </message>
    <message>
        <source>復元用の記録が書き込めません。受信は続けますが、異常終了した場合は検査データを復元できません。</source>
        <comment>_JournalWriteError</comment>
        <translation>The recovery record cannot be written. Reception goes on, but after a crash the inspection cannot be restored.</translation>
    </message>
</context>
<context>
    <name>RegisterWindow</name>
    <message>
        <source>検査台帳</source>
        <translation>Inspection register</translation>
    </message>
    <message>
        <source>絞り込み</source>
        <translation>Filter</translation>
    </message>
    <message>
        <source>指定なし</source>
        <translation>any</translation>
    </message>
    <message>
        <source>すべての検査結果</source>
        <translation>Every judgement</translation>
    </message>
    <message>
        <source>再読込</source>
        <translation>Read again</translation>
    </message>
    <message>
        <source>開く</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>PDF報告書</source>
        <translation>PDF report</translation>
    </message>
    <message>
        <source>CSV出力</source>
        <translation>Export CSV</translation>
    </message>
    <message>
        <source>フォルダ追加</source>
        <translation>Add folder</translation>
    </message>
    <message>
        <source>開始日</source>
        <translation>From</translation>
    </message>
    <message>
        <source>終了日</source>
        <translation>To</translation>
    </message>
    <message>
        <source>表示 %1 件、一致 %2 件、不一致 %3 件</source>
        <translation>%1 inspections shown, %2 sound, %3 altered</translation>
    </message>
    <message>
        <source>メインプログラムを起動できません:
%1</source>
        <translation>The main program could not be started:
%1</translation>
    </message>
    <message>
        <source>報告書には一致 (改変なし) の検査を一つ以上選択してください。</source>
        <translation>Select at least one sound inspection for the report.</translation>
    </message>
    <message>
        <source>報告書を書き込めません:
%1</source>
        <translation>The report could not be written:
%1</translation>
    </message>
    <message>
        <source>一覧を書き込めません:
%1</source>
        <translation>The list could not be written:
%1</translation>
    </message>
    <message>
        <source>PDFファイル (*.pdf)</source>
        <translation>PDF files (*.pdf)</translation>
    </message>
    <message>
        <source>CSVファイル (*.csv)</source>
        <translation>CSV files (*.csv)</translation>
    </message>
    <message>
        <source>フォルダ除外</source>
        <translation>Remove folder</translation>
    </message>
    <message>
        <source>中止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>フォルダがありません: %1</source>
        <translation>Folder not found: %1</translation>
    </message>
</context>
<context>
    <name>ReportPdf</name>
    <message>
        <source>漏洩検査報告書</source>
        <translation>Leak inspection report</translation>
    </message>
    <message>
        <source>検査日</source>
        <translation>Date of inspection</translation>
    </message>
    <message>
        <source>現場名</source>
        <translation>Site</translation>
    </message>
    <message>
        <source>棟名</source>
        <translation>Building</translation>
    </message>
    <message>
        <source>担当者</source>
        <translation>Inspector</translation>
    </message>
    <message>
        <source>検査器バージョン</source>
        <translation>Tester version</translation>
    </message>
    <message>
        <source>単位</source>
        <translation>Unit</translation>
    </message>
    <message>
        <source>動作モード</source>
        <translation>Inspection mode</translation>
    </message>
    <message>
        <source>検査結果</source>
        <translation>Judgement</translation>
    </message>
    <message>
        <source>区分</source>
        <translation>Phase</translation>
    </message>
    <message>
        <source>開始時刻</source>
        <translation>Start time</translation>
    </message>
    <message>
        <source>圧力</source>
        <translation>Pressure</translation>
    </message>
    <message>
        <source>開始</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>待機</source>
        <translation>Wait</translation>
    </message>
    <message>
        <source>検査</source>
        <translation>Inspect</translation>
    </message>
    <message>
        <source>判定</source>
        <translation>Judge</translation>
    </message>
    <message>
        <source>最大</source>
        <translation>Maximum</translation>
    </message>
    <message>
        <source>最小</source>
        <translation>Minimum</translation>
    </message>
    <message>
        <source>判定中の圧力変化</source>
        <translation>Change over the judge phase</translation>
    </message>
    <message>
        <source>毎分の変化</source>
        <translation>Change per minute</translation>
    </message>
    <message>
        <source>サンプル数</source>
        <translation>Samples</translation>
    </message>
    <message>
        <source>測定時間</source>
        <translation>Duration</translation>
    </message>
    <message>
        <source>経過時間 (秒)</source>
        <translation>Elapsed time (s)</translation>
    </message>
    <message>
        <source>ファイル</source>
        <translation>File</translation>
    </message>
    <message>
        <source>ワークブックコード</source>
        <translation>Workbook code</translation>
    </message>
    <message>
        <source>コード照合</source>
        <translation>Code check</translation>
    </message>
    <message>
        <source>一致 (改変なし)</source>
        <translation>sound (the code matches)</translation>
    </message>
    <message>
        <source>不一致 (改変あり)</source>
        <translation>altered (the code does not match)</translation>
    </message>
    <message>
        <source>他の言語で保存</source>
        <translation>saved in another language</translation>
    </message>
    <message>
        <source>検査ワークブックではありません</source>
        <translation>not an inspection workbook</translation>
    </message>
    <message>
        <source>担当者署名</source>
        <translation>Inspector&apos;s signature</translation>
    </message>
    <message>
        <source>立会人署名</source>
        <translation>Witness&apos;s signature</translation>
    </message>
    <message>
        <source>%1 / %2 ページ</source>
        <translation>Page %1 of %2</translation>
    </message>
</context>
<context>
    <name>THistoryForm</name>
    <message>
        <source>通信履歴</source>
        <translation>Communication log</translation>
    </message>
    <message>
        <source>閉じる</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>XLS保存</source>
        <translation>Save XLS</translation>
    </message>
    <message>
        <source>読込</source>
        <translation>Load</translation>
    </message>
    <message>
        <source>最新行表示</source>
        <translation>Show newest row</translation>
    </message>
</context>
<context>
    <name>TMainForm</name>
    <message>
        <source>漏洩検査器 PLX-240</source>
        <translation>Leak Tester PLX-240</translation>
    </message>
    <message>
        <source>受信待機</source>
        <translation>Receive</translation>
    </message>
    <message>
        <source> 停 止 </source>
        <translation> Stop </translation>
    </message>
    <message>
        <source> 保 存 </source>
        <translation> Save </translation>
    </message>
    <message>
        <source> 読 込 </source>
        <translation> Load </translation>
    </message>
    <message>
        <source>画面印刷</source>
        <translation>Print</translation>
    </message>
    <message>
        <source>現場名</source>
        <translation>Site</translation>
    </message>
    <message>
        <source>棟名</source>
        <translation>Building</translation>
    </message>
    <message>
        <source>担当者</source>
        <translation>Inspector</translation>
    </message>
    <message>
        <source>リスト保存</source>
        <translation>Save lists</translation>
    </message>
    <message>
        <source> 言 語 </source>
        <translation> Language </translation>
    </message>
    <message>
        <source> 設 定 </source>
        <translation> Settings </translation>
    </message>
    <message>
        <source>COM-PORT</source>
        <translation>COM-PORT</translation>
    </message>
    <message>
        <source>COM ERROR</source>
        <translation>COM ERROR</translation>
    </message>
    <message>
        <source>動作モード</source>
        <translation>Mode</translation>
    </message>
    <message>
        <source>検査モード</source>
        <translation>Phase</translation>
    </message>
    <message>
        <source>計測値</source>
        <translation>Value</translation>
    </message>
    <message>
        <source>検査結果</source>
        <translation>Result</translation>
    </message>
    <message>
        <source>最大値</source>
        <translation>Max</translation>
    </message>
    <message>
        <source>最小値</source>
        <translation>Min</translation>
    </message>
    <message>
        <source>圧力表示</source>
        <translation>Pressure</translation>
    </message>
    <message>
        <source>拡大</source>
        <translation>Zoom in</translation>
    </message>
    <message>
        <source>縮小</source>
        <translation>Zoom out</translation>
    </message>
    <message>
        <source>現在圧力</source>
        <translation>Pressure now</translation>
    </message>
    <message>
        <source>時間表示</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>全体表示</source>
        <translation>Show all</translation>
    </message>
    <message>
        <source>現在時間</source>
        <translation>Time now</translation>
    </message>
    <message>
        <source>開始</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>待機</source>
        <translation>Wait</translation>
    </message>
    <message>
        <source>検査</source>
        <translation>Inspect</translation>
    </message>
    <message>
        <source>判定</source>
        <translation>Judge</translation>
    </message>
    <message>
        <source>AB表示</source>
        <translation>Show AB</translation>
    </message>
    <message>
        <source>A線</source>
        <translation>Line A</translation>
    </message>
    <message>
        <source>B線</source>
        <translation>Line B</translation>
    </message>
    <message>
        <source>圧力差</source>
        <translation>Difference</translation>
    </message>
    <message>
        <source>English</source>
        <translation>English</translation>
    </message>
    <message>
        <source>中国(简)</source>
        <translation>中国(简)</translation>
    </message>
    <message>
        <source>中國(繁)</source>
        <translation>中國(繁)</translation>
    </message>
    <message>
        <source>日本語</source>
        <translation>日本語</translation>
    </message>
</context>
<context>
    <name>TSettingForm</name>
    <message>
        <source>設定</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>ＣＯＭポート設定</source>
        <translation>COM port</translation>
    </message>
    <message>
        <source>データフォルダ設定</source>
        <translation>Data folder</translation>
    </message>
    <message>
        <source>設定</source>
        <comment>accept button</comment>
        <translation>OK</translation>
    </message>
    <message>
        <source>キャンセル</source>
        <translation>Cancel</translation>
    </message>
</context>
</TS>
