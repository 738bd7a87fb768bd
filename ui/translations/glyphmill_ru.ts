<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>CodePages</name>
    <message>
        <source>Don&apos;t convert</source>
        <translation>Не менять</translation>
    </message>
    <message>
        <source>Leaves the code page as it is: only the ticked options change bytes.</source>
        <translation>Оставляет кодировку как есть: байты меняют только отмеченные параметры.</translation>
    </message>
    <message>
        <source>Moves the Russian letters and № from DOS 866 to their places in Windows-1251. For a DOS text that a Windows program or font is to show.</source>
        <translation>Переносит русские буквы и № из DOS 866 на их места в Windows-1251. Для текста DOS, который будет показывать программа или шрифт Windows.</translation>
    </message>
    <message>
        <source>Moves the Russian letters from DOS 866 to their places in KOI8-R; № becomes N, which KOI8-R lacks. For a DOS text that a KOI8-R program or font is to show.</source>
        <translation>Переносит русские буквы из DOS 866 на их места в KOI8-R; № становится N, так как в KOI8-R его нет. Для текста DOS, который будет показывать программа или шрифт KOI8-R.</translation>
    </message>
    <message>
        <source>Moves the Russian letters and № from Windows-1251 to their places in DOS 866, and typographic quotes to plain ones. For a Windows text that a DOS program or game font is to show.</source>
        <translation>Переносит русские буквы и № из Windows-1251 на их места в DOS 866, а типографские кавычки заменяет простыми. Для текста Windows, который будет показывать программа DOS или игровой шрифт.</translation>
    </message>
    <message>
        <source>Moves the Russian letters from Windows-1251 to their places in KOI8-R, № becomes N and typographic quotes plain ones. For a Windows text that a KOI8-R program or font is to show.</source>
        <translation>Переносит русские буквы из Windows-1251 на их места в KOI8-R, № становится N, типографские кавычки — простыми. Для текста Windows, который будет показывать программа или шрифт KOI8-R.</translation>
    </message>
    <message>
        <source>Moves the Russian letters from KOI8-R to their places in Windows-1251; byte BE becomes №. For a KOI8-R text that a Windows program or font is to show.</source>
        <translation>Переносит русские буквы из KOI8-R на их места в Windows-1251; байт BE становится №. Для текста KOI8-R, который будет показывать программа или шрифт Windows.</translation>
    </message>
    <message>
        <source>Moves the Russian letters from KOI8-R to their places in DOS 866; byte BE becomes №. For a KOI8-R text that a DOS program or game font is to show.</source>
        <translation>Переносит русские буквы из KOI8-R на их места в DOS 866; байт BE становится №. Для текста KOI8-R, который будет показывать программа DOS или игровой шрифт.</translation>
    </message>
</context>
<context>
    <name>CoreWords</name>
    <message>
        <source>Directory Succesfully Converted!</source>
        <translation>Папка успешно перекодирована!</translation>
    </message>
    <message>
        <source>Some problems 8((</source>
        <translation>Возникли проблемы 8((</translation>
    </message>
    <message>
        <source>Selected directory is Wrong!</source>
        <translation>Выбрана неверная папка!</translation>
    </message>
    <message>
        <source>Directory is Empty!</source>
        <translation>Папка пуста!</translation>
    </message>
    <message>
        <source>Directory is busy: another conversion is running in it!</source>
        <translation>Папка занята: в ней уже идёт другое перекодирование!</translation>
    </message>
    <message>
        <source>Nothing can be converted: the byte value to replace is empty.</source>
        <translation>Ни один файл нельзя перекодировать: не задан заменяемый байт.</translation>
    </message>
    <message>
        <source>Nothing can be converted: the byte value to replace, &quot;%1&quot;, is not a number.</source>
        <translation>Ни один файл нельзя перекодировать: заменяемый байт «%1» — не число.</translation>
    </message>
    <message>
        <source>Nothing can be converted: the folder cannot be written (%1).</source>
        <translation>Ни один файл нельзя перекодировать: в папку нельзя писать (%1).</translation>
    </message>
    <message>
        <source>Conversion stopped: %1 of %2 files converted.</source>
        <translation>Перекодирование остановлено: перекодировано файлов — %1 из %2.</translation>
    </message>
    <message>
        <source>Directory converted with errors: %1 of %2 files failed!</source>
        <translation>Папка перекодирована с ошибками: не удалось перекодировать файлов — %1 из %2!</translation>
    </message>
    <message>
        <source>1 file was skipped.</source>
        <translation>Пропущен 1 файл.</translation>
    </message>
    <message>
        <source>%1 files were skipped.</source>
        <translation>Пропущено файлов: %1.</translation>
    </message>
    <message>
        <source>Nothing was converted: the folder&apos;s only file was skipped.</source>
        <translation>Ничего не перекодировано: единственный файл папки пропущен.</translation>
    </message>
    <message numerus="yes">
        <source>Nothing was converted: all %n files were skipped.</source>
        <translation>
            <numerusform>Ничего не перекодировано: пропущены все файлы — %n файл.</numerusform>
            <numerusform>Ничего не перекодировано: пропущены все файлы — %n файла.</numerusform>
            <numerusform>Ничего не перекодировано: пропущены все файлы — %n файлов.</numerusform>
        </translation>
    </message>
    <message>
        <source>The folder could not be saved to disk: %1.</source>
        <translation>Не удалось записать папку на диск: %1.</translation>
    </message>
    <message>
        <source>The folder&apos;s history cannot be trusted (%1): no original kept.</source>
        <translation>Истории папки нельзя доверять (%1): исходные файлы не сохранены.</translation>
    </message>
    <message>
        <source>The folder&apos;s history cannot be trusted (%1): nothing was undone.</source>
        <translation>Истории папки нельзя доверять (%1): ничего не отменено.</translation>
    </message>
    <message>
        <source>Cannot keep the originals (%1): no original kept.</source>
        <translation>Не удаётся сохранить исходные файлы (%1): исходные файлы не сохранены.</translation>
    </message>
    <message>
        <source>Less than 5 % of the disk free: no original kept.</source>
        <translation>На диске свободно меньше 5 %: исходные файлы не сохранены.</translation>
    </message>
    <message>
        <source>Less than 5 % of the disk or its inodes free: the rest converted without keeping originals.</source>
        <translation>На диске осталось меньше 5 % места или индексных дескрипторов: остальные файлы перекодированы без сохранения исходных.</translation>
    </message>
    <message>
        <source>Cannot write the journal (%1): the rest converted without keeping originals.</source>
        <translation>Не удалось записать журнал (%1): остальные файлы перекодированы без сохранения исходных.</translation>
    </message>
    <message>
        <source>Undo the run of %1 (%2, 1 file)?</source>
        <translation>Отменить запуск от %1 (%2, 1 файл)?</translation>
    </message>
    <message>
        <source>Undo the run of %1 (%2, %3 files)?</source>
        <translation>Отменить запуск от %1 (%2, файлов: %3)?</translation>
    </message>
    <message>
        <source>Run undone: 1 file restored</source>
        <translation>Запуск отменён: восстановлен 1 файл</translation>
    </message>
    <message>
        <source>Run undone: %1 files restored</source>
        <translation>Запуск отменён: восстановлено файлов — %1</translation>
    </message>
    <message>
        <source>Run not fully undone: 1 file restored</source>
        <translation>Запуск отменён не полностью: восстановлен 1 файл</translation>
    </message>
    <message>
        <source>Run not fully undone: %1 files restored</source>
        <translation>Запуск отменён не полностью: восстановлено файлов — %1</translation>
    </message>
    <message>
        <source>, %1 changed since the run and kept as it is</source>
        <translation>, изменено после запуска и оставлено как есть — %1</translation>
    </message>
    <message>
        <source>, %1 without a kept original and kept as it is</source>
        <translation>, без сохранённого исходного файла и оставлено как есть — %1</translation>
    </message>
    <message>
        <source>, %1 deleted since the run and not restored</source>
        <translation>, удалено после запуска и не восстановлено — %1</translation>
    </message>
    <message>
        <source>, %1 whose kept original does not match the run&apos;s record and kept as it is</source>
        <translation>, сохранённый исходный файл не совпадает с записью запуска, оставлено как есть — %1</translation>
    </message>
    <message>
        <source>, %1 could not be restored (undo again to finish)</source>
        <translation>, не удалось восстановить — %1 (отмените ещё раз, чтобы завершить)</translation>
    </message>
    <message>
        <source>%1 of %2 files were converted already by the runs of %3 with these options</source>
        <translation>Уже перекодировано запуском от %3 с этими параметрами: %1 из %2 файлов</translation>
    </message>
    <message>
        <source>%1 of %2 files look like %3 already</source>
        <translation>Уже похожи на %3: %1 из %2 файлов</translation>
    </message>
    <message>
        <source>%1 of %2 files do not look like %3</source>
        <translation>Не похожи на %3: %1 из %2 файлов</translation>
    </message>
    <message>
        <source>%1 look like %2 already</source>
        <translation>уже похожи на %2: %1</translation>
    </message>
    <message>
        <source>%1 do not look like %2</source>
        <translation>не похожи на %2: %1</translation>
    </message>
    <message>
        <source>already in the target</source>
        <translation>уже в целевой кодировке</translation>
    </message>
    <message>
        <source>not the source</source>
        <translation>не в исходной кодировке</translation>
    </message>
    <message>
        <source>UTF-8 would be corrupted</source>
        <translation>UTF-8 будет испорчен</translation>
    </message>
    <message>
        <source>binary</source>
        <translation>двоичный</translation>
    </message>
    <message>
        <source>nothing to convert</source>
        <translation>нечего перекодировать</translation>
    </message>
    <message>
        <source>would fail</source>
        <translation>не удастся</translation>
    </message>
    <message>
        <source>would lose letters</source>
        <translation>потеряет буквы</translation>
    </message>
    <message>
        <source>%1 of %2 files would lose letters</source>
        <translation>Потеряют буквы: %1 из %2 файлов</translation>
    </message>
    <message>
        <source>%1 would lose letters</source>
        <translation>потеряют буквы: %1</translation>
    </message>
    <message>
        <source>converted already by the run of %1</source>
        <translation>уже перекодирован запуском от %1</translation>
    </message>
    <message>
        <source>ASCII only: nothing to convert</source>
        <translation>только ASCII: нечего перекодировать</translation>
    </message>
    <message>
        <source>not sure: an 8-bit text in none of the known encodings</source>
        <translation>не ясно: 8-битный текст ни в одной из известных кодировок</translation>
    </message>
    <message>
        <source>not sure: %1 or %2</source>
        <translation>не ясно: %1 или %2</translation>
    </message>
    <message>
        <source>not sure: %1</source>
        <translation>не ясно: %1</translation>
    </message>
    <message>
        <source>stopped</source>
        <translation>остановлено</translation>
    </message>
    <message>
        <source>empty</source>
        <translation>пустой</translation>
    </message>
    <message>
        <source>unknown 8-bit</source>
        <translation>неизвестная 8-битная</translation>
    </message>
    <message>
        <source>already %1</source>
        <translation>уже %1</translation>
    </message>
    <message>
        <source>%1 (not the source)</source>
        <translation>%1 (не исходная)</translation>
    </message>
    <message>
        <source> or </source>
        <translation> или </translation>
    </message>
    <message>
        <source>1 file</source>
        <translation>1 файл</translation>
    </message>
    <message>
        <source>%1 files</source>
        <translation>Всего файлов %1</translation>
    </message>
    <message>
        <source> — the run would garble %1</source>
        <translation> — запуск испортит %1</translation>
    </message>
</context>
<context>
    <name>MessageBoxes</name>
    <message>
        <source>Show Details...</source>
        <translation>Подробности...</translation>
    </message>
    <message>
        <source>Hide Details...</source>
        <translation>Скрыть подробности...</translation>
    </message>
</context>
<context>
    <name>StartQuestion</name>
    <message>
        <source>Skip them</source>
        <translation>Пропустить их</translation>
    </message>
    <message>
        <source>Convert all</source>
        <translation>Перекодировать все</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
</context>
<context>
    <name>TApplication</name>
    <message>
        <source>Unknown error</source>
        <translation>Неизвестная ошибка</translation>
    </message>
</context>
<context>
    <name>TDirectoryEdit</name>
    <message>
        <source>Browse (Alt+Down)</source>
        <translation>Обзор (Alt+Вниз)</translation>
    </message>
</context>
<context>
    <name>TFolderDialog</name>
    <message>
        <source>Select a folder</source>
        <translation>Выбор папки</translation>
    </message>
    <message>
        <source>Up one folder (Alt+Up)</source>
        <translation>На уровень выше (Alt+Вверх)</translation>
    </message>
    <message>
        <source>Home folder (Alt+Home)</source>
        <translation>Домашняя папка (Alt+Home)</translation>
    </message>
    <message>
        <source>&amp;Folder:</source>
        <translation>&amp;Папка:</translation>
    </message>
    <message>
        <source>Type or choose a folder.</source>
        <translation>Введите или выберите папку.</translation>
    </message>
    <message>
        <source>There is no folder &quot;%1&quot;. OK again takes the path as it is.</source>
        <translation>Папки «%1» нет. Повторное нажатие OK примет путь как есть.</translation>
    </message>
</context>
<context>
    <name>TForm1</name>
    <message>
        <source>Type a number from 0 to 255</source>
        <translation>Введите число от 0 до 255</translation>
    </message>
    <message>
        <source>Select converting Directory</source>
        <translation>Папка для перекодирования</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>Старт</translation>
    </message>
    <message>
        <source>Preprocess Options</source>
        <translation>Предобработка</translation>
    </message>
    <message>
        <source>Replace</source>
        <translation>Замена</translation>
    </message>
    <message>
        <source>CodePage Converting</source>
        <translation>Смена кодировки</translation>
    </message>
    <message>
        <source>Current file</source>
        <translation>Текущий файл</translation>
    </message>
    <message>
        <source>Total progress</source>
        <translation>Общий ход</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Стоп</translation>
    </message>
    <message>
        <source>Preview...</source>
        <translation>Предпросмотр...</translation>
    </message>
    <message>
        <source>Undo last run</source>
        <translation>Отменить последний запуск</translation>
    </message>
    <message>
        <source>Converts every file of the folder in place (Ctrl+Return)</source>
        <translation>Перекодирует все файлы папки на месте (Ctrl+Enter)</translation>
    </message>
    <message>
        <source>About Glyphmill (F1)</source>
        <translation>О программе Glyphmill (F1)</translation>
    </message>
    <message>
        <source>Shows what Start would do to each file of the folder, without writing anything</source>
        <translation>Показывает, что «Старт» сделал бы с каждым файлом папки, ничего не записывая</translation>
    </message>
    <message>
        <source>Ends the run after the current block; the file being converted stays as it was (Esc)</source>
        <translation>Завершает запуск после текущего блока; перекодируемый файл остаётся как был (Esc)</translation>
    </message>
    <message>
        <source>Puts back the files the last run in this folder replaced; a file changed since that run is kept as it is</source>
        <translation>Возвращает файлы, заменённые последним запуском в этой папке; файл, изменённый после запуска, остаётся как есть</translation>
    </message>
    <message>
        <source>Turns byte F0, the capital Х in Fargus fonts, into 95, the capital Х of DOS 866. For a text taken from a game with a Fargus font, before converting it from DOS.</source>
        <translation>Заменяет байт F0 (заглавная Х в шрифтах Fargus) на 95 (заглавная Х в DOS 866). Для текста из игры со шрифтом Fargus, перед перекодированием из DOS.</translation>
    </message>
    <message>
        <source>Turns bytes B0 to BF, the small letters р to я in RUS, 7Wolf and LevCorp fonts, into E0 to EF, where DOS 866 has them. For a text taken from a game with such a font, before converting it from DOS.</source>
        <translation>Заменяет байты B0–BF (строчные буквы р–я в шрифтах RUS, 7Wolf и LevCorp) на E0–EF, где они стоят в DOS 866. Для текста из игры с таким шрифтом, перед перекодированием из DOS.</translation>
    </message>
    <message>
        <source>Turns ё (byte B8) into е (E5) and Ё (A8) into Е (C5), in Windows-1251 text. For a font or game that has no ё.</source>
        <translation>Заменяет ё (байт B8) на е (E5) и Ё (A8) на Е (C5) в тексте Windows-1251. Для шрифта или игры без буквы ё.</translation>
    </message>
    <message>
        <source>Turns byte 95, the capital Х of DOS 866, into F0, where Fargus fonts have it. For a DOS text going into a game with a Fargus font.</source>
        <translation>Заменяет байт 95 (заглавная Х в DOS 866) на F0, где она стоит в шрифтах Fargus. Для текста DOS, который пойдёт в игру со шрифтом Fargus.</translation>
    </message>
    <message>
        <source>Turns bytes B0 to BF (р to я in RUS, 7Wolf and LevCorp fonts) into E0 to EF, and the Latin X (58), which those fonts use for the capital Х, into F0, the Fargus capital Х. For moving a text between the two kinds of game font.</source>
        <translation>Заменяет байты B0–BF (р–я в шрифтах RUS, 7Wolf и LevCorp) на E0–EF, а латинскую X (58), которой эти шрифты заменяют заглавную Х, — на F0, заглавную Х шрифтов Fargus. Для переноса текста между двумя видами игровых шрифтов.</translation>
    </message>
    <message>
        <source>Replaces every byte whose value is the left number by the right number, after the options above and before the code page conversion. For a character that a game font keeps in another place.</source>
        <translation>Заменяет каждый байт со значением левого числа на правое число, после параметров выше и до смены кодировки. Для символа, который игровой шрифт хранит в другом месте.</translation>
    </message>
    <message>
        <source>The byte value to replace, 0 to 255, in decimal.</source>
        <translation>Заменяемое значение байта, от 0 до 255, в десятичной записи.</translation>
    </message>
    <message>
        <source>The byte value written in its place, 0 to 255, in decimal (a larger number is taken modulo 256).</source>
        <translation>Значение байта, записываемое вместо него, от 0 до 255, в десятичной записи (большее число берётся по модулю 256).</translation>
    </message>
    <message>
        <source>The folder whose files are converted; browse with the button or Alt+Down</source>
        <translation>Папка, файлы которой перекодируются; выбрать её можно кнопкой или Alt+Вниз</translation>
    </message>
</context>
<context>
    <name>TForm2</name>
    <message>
        <source>About</source>
        <translation>О программе</translation>
    </message>
    <message>
        <source>© 2026 Glyphmill contributors</source>
        <translation>© 2026 участники Glyphmill</translation>
    </message>
    <message>
        <source>Korvane Translators Utility</source>
        <translation>Утилита переводчиков Korvane</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>TPreviewModel</name>
    <message>
        <source>%1 % sure</source>
        <translation>уверенность %1 %</translation>
    </message>
    <message>
        <source>Converts from %1 to %2</source>
        <translation>Перекодируется из %1 в %2</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Имя</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Размер</translation>
    </message>
    <message>
        <source>Detected now</source>
        <translation>Сейчас</translation>
    </message>
    <message>
        <source>After the run</source>
        <translation>После запуска</translation>
    </message>
    <message>
        <source>Bytes changed</source>
        <translation>Изменится байтов</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Предупреждение</translation>
    </message>
</context>
<context>
    <name>TPreviewWindow</name>
    <message>
        <source>Preview - Glyphmill</source>
        <translation>Предпросмотр — Glyphmill</translation>
    </message>
    <message>
        <source>Convert to:</source>
        <translation>Перекодировать в:</translation>
    </message>
    <message>
        <source>Convert checked files</source>
        <translation>Перекодировать отмеченные файлы</translation>
    </message>
    <message>
        <source>Converts the ticked files to the chosen encoding, each from the encoding detected in it; the originals are kept for &quot;Undo last run&quot;</source>
        <translation>Перекодирует отмеченные файлы в выбранную кодировку, каждый из кодировки, найденной в нём; оригиналы сохраняются для «Отменить последний запуск»</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Стоп</translation>
    </message>
    <message>
        <source>Ends the conversion after the current block; the file being converted stays as it was (Esc)</source>
        <translation>Прекращает перекодирование после текущего блока; перекодируемый файл остаётся как был (Esc)</translation>
    </message>
    <message>
        <source>Convert 1 file to %1?</source>
        <translation>Перекодировать 1 файл в %1?</translation>
    </message>
    <message numerus="yes">
        <source>Convert %n files to %1?</source>
        <translation>
            <numerusform>Перекодировать %n файл в %1?</numerusform>
            <numerusform>Перекодировать %n файла в %1?</numerusform>
            <numerusform>Перекодировать %n файлов в %1?</numerusform>
        </translation>
    </message>
    <message>
        <source>1 file is left as it is.</source>
        <translation>1 файл остаётся как есть.</translation>
    </message>
    <message numerus="yes">
        <source>%n files are left as they are.</source>
        <translation>
            <numerusform>%n файл остаётся как есть.</numerusform>
            <numerusform>%n файла остаются как есть.</numerusform>
            <numerusform>%n файлов остаются как есть.</numerusform>
        </translation>
    </message>
    <message>
        <source>No folder is chosen.</source>
        <translation>Папка не выбрана.</translation>
    </message>
    <message>
        <source>Folder: %1</source>
        <translation>Папка: %1</translation>
    </message>
    <message>
        <source>The folder no longer exists.</source>
        <translation>Папки больше нет.</translation>
    </message>
    <message>
        <source>Before</source>
        <translation>До</translation>
    </message>
    <message>
        <source>After the run</source>
        <translation>После запуска</translation>
    </message>
    <message>
        <source>Before: %1</source>
        <translation>До: %1</translation>
    </message>
    <message>
        <source>After the run: %1</source>
        <translation>После запуска: %1</translation>
    </message>
</context>
</TS>
