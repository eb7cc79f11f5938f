/* Settings, the network and servers pane: the game-server check, the reachability of the
   mod's servers (NET_LAST), the mirror and LAN sharing. */

addTexts({
  en: {
    lanTitle: "Local network",
    lanShare: "Download Tevra from other launchers on the local network and share it with them (faster; every file is checked against the signed version)",
    mirror: "Extra download mirror",
    netTitle: "Our servers from this computer",
    netCheck: "Check again",
    netFiles: "Downloads (mod and add-ons)",
    netApi: "Ladder (chat, Online, rooms, launcher updates)",
    netMoscow: "Moscow",
    netGermany: "Germany",
    netR2: "Cloudflare (storage)",
    netMs: "{n} ms",
    netNone: "no answer",
    netUsed: "in use",
    netWait: "The servers have not been checked yet.",
    netNoteDone: "Checked at the start; again when a server stops answering. No ping - one small download from each.",
    netNoteOld: "The order of the last start; this one is being checked.",
    mirrors: "{n} mirror(s) configured",
    gnTitle: "Game servers from this computer",
    gnCheck: "Check",
    gnChecking: "Checking… (10-20 s)",
    gnNote: "Checked by the same rules the add-ons use when they pick a server. Never while the game runs.",
    gnGame: "The game is running: the check waits until it closes, so it does not disturb the match.",
    gnNever: "Not checked yet.",
    gnNoneFound: "The last check found none of these servers.",
    gnWhen: "checked at {time}",
    gnRelic: "Relic's game servers",
    gnRelicRelay: "Relic relay",
    gnRelicApi: "Relic community API",
    gnClosed: "port closed",
    gnSlowMs: "{n} ms - slow",
    gnStreamOk: "stream fine: {kb} KB in {s} s",
    gnStreamCut: "stream stopped at {kb} KB",
    gnRelicOk: "The connection to Relic is fine.",
    gnRelicBad: "The connection to Relic has trouble: {why}. Forwarding servers can help.",
    gnRelicFwdOn: "The connection to Relic has trouble: {why}. Forwarding is on.",
    gnRelicWait: "The check of Relic's servers has not run yet.",
    gnOwn: "Our game servers",
    gnFwd: "Forwarding servers",
    gnTickOn: "add-on on",
    gnTickOff: "add-on off",
    gnTickNone: "no add-on",
    gnUdpMs: "UDP {n} ms",
    gnUdpNone: "no UDP answer",
    gnBurst: "burst {got}/{n}",
    gnBurstCut: "burst {got}/{n}, lost the last {tail}",
    gnTcpOk: "TCP fine ({kb} KB)",
    gnTcpCut: "TCP cut at {kb} KB",
    gnTcpNone: "no TCP",
    gnNearest: "nearest",
    gnNotUsed: "not used",
    gnOwnPick: "Our automatch would put your game on: {node}.",
    gnOwnNone: "None of our servers is usable from here - automatch games may not connect.",
    gnOwnOff: "Automatch is off. The tick is on the Add-ons tab.",
    gnOwnHow: "Automatch games always go through our servers: the one best for all players, or through your nearest one. Other lobbies are Relic games.",
    gnFwdVia: "Relic games would go through: {node}.",
    gnFwdNone: "No forwarding server is usable from here - games go straight to Relic.",
    gnFwdFit: "Usable for forwarding: {list}.",
    gnFwdOff: "Forwarding is off.",
    gnFwdNotNeeded: "Forwarding is off - not needed, the connection to Relic is fine.",
    gnTcpInfo: "The game reaches our servers over UDP only. TCP is for information: a stop at ~33 KB means the line cuts long connections.",
    gnListLadder: "Server list of the ladder (signed), UDP port {port}.",
    gnListBuiltin: "Built-in server list (the ladder did not answer), UDP port {port}.",
    gnPoland: "Poland",
    gnMoscow2: "Moscow 2",
    gnLobby: "Automatch lobby servers",
    gnLobbyConn: "connected in {n} ms",
    gnLobbyNone: "no answer",
    gnLobbyDns: "name not found",
    gnLobbyStream: "stream {b} bytes in {s} s",
    gnLobbyCut: "stream cut: {b} bytes in {s} s",
    gnLobbyNoAns: "no stream answer",
    gnLobbyNoStream: "stream not checked",
    gnLobbyUsed: "in use",
    gnLobbyPick: "The game's automatch goes to our lobby server {host}.",
    gnLobbyRelic: "None of our lobby servers is usable: the game talks to Relic directly (no new automatch, the classic search).",
    gnLobbyOff: "Automatch is off: the game's lobby is Relic's. The tick is on the Add-ons tab.",
    gnLobbyHow: "Servers in order; the first that answers within 2.5 s and passes the stream check (60000+ of 64 KB in 4 s) is used.",
  },
  ru: {
    lanTitle: "Локальная сеть",
    lanShare: "Скачивать Tevra у других лаунчеров в локальной сети и делиться с ними (быстрее; каждый файл сверяется с подписанной версией)",
    mirror: "Дополнительное зеркало загрузки",
    netTitle: "Наши серверы с этого компьютера",
    netCheck: "Проверить снова",
    netFiles: "Загрузки (мод и дополнения)",
    netApi: "Ладдер (чат, онлайн, комнаты, обновления лаунчера)",
    netMoscow: "Москва",
    netGermany: "Германия",
    netR2: "Cloudflare (хранилище)",
    netMs: "{n} мс",
    netNone: "нет ответа",
    netUsed: "используется",
    netWait: "Серверы ещё не проверялись.",
    netNoteDone: "Проверяется при запуске и снова, когда сервер перестаёт отвечать. Без пинга — одна небольшая загрузка с каждого.",
    netNoteOld: "Порядок с прошлого запуска; сейчас идёт проверка.",
    mirrors: "Настроено зеркал: {n}",
    gnTitle: "Игровые серверы с этого компьютера",
    gnCheck: "Проверить",
    gnChecking: "Проверка… (10–20 с)",
    gnNote: "Проверяется по тем же правилам, по которым дополнения выбирают сервер. Никогда — пока запущена игра.",
    gnGame: "Игра запущена: проверка подождёт, пока она закроется, чтобы не мешать матчу.",
    gnNever: "Ещё не проверялось.",
    gnNoneFound: "Последняя проверка не нашла этих серверов.",
    gnWhen: "проверено в {time}",
    gnRelic: "Игровые серверы Relic",
    gnRelicRelay: "Ретранслятор Relic",
    gnRelicApi: "API сообщества Relic",
    gnClosed: "порт закрыт",
    gnSlowMs: "{n} мс — медленно",
    gnStreamOk: "поток в порядке: {kb} КБ за {s} с",
    gnStreamCut: "поток оборвался на {kb} КБ",
    gnRelicOk: "Соединение с Relic в порядке.",
    gnRelicBad: "С соединением до Relic проблемы: {why}. Помочь могут серверы-посредники.",
    gnRelicFwdOn: "С соединением до Relic проблемы: {why}. Пересылка включена.",
    gnRelicWait: "Проверка серверов Relic ещё не проводилась.",
    gnOwn: "Наши игровые серверы",
    gnFwd: "Серверы-посредники",
    gnTickOn: "дополнение включено",
    gnTickOff: "дополнение выключено",
    gnTickNone: "нет дополнения",
    gnUdpMs: "UDP {n} мс",
    gnUdpNone: "нет ответа по UDP",
    gnBurst: "пакет {got}/{n}",
    gnBurstCut: "пакет {got}/{n}, потеряны последние {tail}",
    gnTcpOk: "TCP в порядке ({kb} КБ)",
    gnTcpCut: "TCP оборвался на {kb} КБ",
    gnTcpNone: "нет TCP",
    gnNearest: "ближайший",
    gnNotUsed: "не используется",
    gnOwnPick: "Наш автоподбор поставил бы вашу игру на: {node}.",
    gnOwnNone: "Ни один наш сервер отсюда не годится — игры автоподбора могут не соединиться.",
    gnOwnOff: "Автоподбор выключен. Галочка — на вкладке «Дополнения».",
    gnOwnHow: "Игры автоподбора всегда идут через наши серверы: через лучший для всех игроков или через ближайший к вам. Остальные лобби — игры Relic.",
    gnFwdVia: "Игры Relic пошли бы через: {node}.",
    gnFwdNone: "Ни один сервер-посредник отсюда не годится — игры идут напрямую к Relic.",
    gnFwdFit: "Для пересылки годятся: {list}.",
    gnFwdOff: "Пересылка выключена.",
    gnFwdNotNeeded: "Пересылка выключена — она не нужна, соединение с Relic в порядке.",
    gnTcpInfo: "Игра ходит на наши серверы только по UDP. TCP — для справки: обрыв около 33 КБ значит, что линия рвёт долгие соединения.",
    gnListLadder: "Список серверов ладдера (подписанный), UDP-порт {port}.",
    gnListBuiltin: "Встроенный список серверов (ладдер не ответил), UDP-порт {port}.",
    gnPoland: "Польша",
    gnMoscow2: "Москва 2",
    gnLobby: "Серверы лобби автоподбора",
    gnLobbyConn: "соединение за {n} мс",
    gnLobbyNone: "нет ответа",
    gnLobbyDns: "имя не найдено",
    gnLobbyStream: "поток {b} байт за {s} с",
    gnLobbyCut: "поток оборвался: {b} байт за {s} с",
    gnLobbyNoAns: "поток не ответил",
    gnLobbyNoStream: "поток не проверялся",
    gnLobbyUsed: "используется",
    gnLobbyPick: "Автоподбор игры идёт на наш сервер лобби {host}.",
    gnLobbyRelic: "Ни один наш сервер лобби не годится: игра общается с Relic напрямую (без нового автоподбора, классический поиск).",
    gnLobbyOff: "Автоподбор выключен: лобби игры — от Relic. Галочка — на вкладке «Дополнения».",
    gnLobbyHow: "Серверы по порядку; используется первый, который ответит за 2,5 с и пройдёт проверку потока (60000+ из 64 КБ за 4 с).",
  },
  es: {
    lanTitle: "Red local",
    lanShare: "Descargar Tevra de otros launchers de la red local y compartirla con ellos (más rápido; cada archivo se comprueba contra la versión firmada)",
    mirror: "Espejo de descarga adicional",
    netTitle: "Nuestros servidores desde este equipo",
    netCheck: "Comprobar de nuevo",
    netFiles: "Descargas (mod y complementos)",
    netApi: "Ladder (chat, En línea, salas, actualizaciones del launcher)",
    netMoscow: "Moscú",
    netGermany: "Alemania",
    netR2: "Cloudflare (almacenamiento)",
    netMs: "{n} ms",
    netNone: "sin respuesta",
    netUsed: "en uso",
    netWait: "Todavía no se han comprobado los servidores.",
    netNoteDone: "Se comprueban al iniciar y de nuevo cuando un servidor deja de responder. Sin ping: una pequeña descarga de cada uno.",
    netNoteOld: "El orden del último inicio; ahora se está comprobando.",
    mirrors: "Espejos configurados: {n}",
    gnTitle: "Servidores de juego desde este equipo",
    gnCheck: "Comprobar",
    gnChecking: "Comprobando… (10-20 s)",
    gnNote: "Se comprueba con las mismas reglas que usan los complementos para elegir servidor. Nunca mientras el juego está abierto.",
    gnGame: "El juego está abierto: la comprobación espera a que se cierre para no molestar en la partida.",
    gnNever: "Aún no se ha comprobado.",
    gnNoneFound: "La última comprobación no encontró estos servidores.",
    gnWhen: "comprobado a las {time}",
    gnRelic: "Servidores de juego de Relic",
    gnRelicRelay: "Relé de Relic",
    gnRelicApi: "API de la comunidad de Relic",
    gnClosed: "puerto cerrado",
    gnSlowMs: "{n} ms: lento",
    gnStreamOk: "transferencia correcta: {kb} KB en {s} s",
    gnStreamCut: "transferencia cortada en {kb} KB",
    gnRelicOk: "La conexión con Relic está bien.",
    gnRelicBad: "La conexión con Relic tiene problemas: {why}. Los servidores de reenvío pueden ayudar.",
    gnRelicFwdOn: "La conexión con Relic tiene problemas: {why}. El reenvío está activado.",
    gnRelicWait: "Aún no se han comprobado los servidores de Relic.",
    gnOwn: "Nuestros servidores de juego",
    gnFwd: "Servidores de reenvío",
    gnTickOn: "complemento activado",
    gnTickOff: "complemento desactivado",
    gnTickNone: "sin complemento",
    gnUdpMs: "UDP {n} ms",
    gnUdpNone: "sin respuesta UDP",
    gnBurst: "ráfaga {got}/{n}",
    gnBurstCut: "ráfaga {got}/{n}, se perdieron los últimos {tail}",
    gnTcpOk: "TCP correcto ({kb} KB)",
    gnTcpCut: "TCP cortado en {kb} KB",
    gnTcpNone: "sin TCP",
    gnNearest: "el más cercano",
    gnNotUsed: "no se usa",
    gnOwnPick: "Nuestro emparejamiento pondría tu partida en: {node}.",
    gnOwnNone: "Ninguno de nuestros servidores sirve desde aquí: puede que las partidas de emparejamiento no conecten.",
    gnOwnOff: "El emparejamiento está desactivado. La casilla está en la pestaña Complementos.",
    gnOwnHow: "Las partidas de emparejamiento siempre pasan por nuestros servidores: el mejor para todos los jugadores o el más cercano a ti. Las demás salas son partidas de Relic.",
    gnFwdVia: "Las partidas de Relic pasarían por: {node}.",
    gnFwdNone: "Ningún servidor de reenvío sirve desde aquí: las partidas van directamente a Relic.",
    gnFwdFit: "Sirven para el reenvío: {list}.",
    gnFwdOff: "El reenvío está desactivado.",
    gnFwdNotNeeded: "El reenvío está desactivado: no hace falta, la conexión con Relic está bien.",
    gnTcpInfo: "El juego llega a nuestros servidores solo por UDP. TCP es informativo: un corte hacia los 33 KB indica que la línea corta las conexiones largas.",
    gnListLadder: "Lista de servidores del ladder (firmada), puerto UDP {port}.",
    gnListBuiltin: "Lista de servidores integrada (el ladder no respondió), puerto UDP {port}.",
    gnPoland: "Polonia",
    gnMoscow2: "Moscú 2",
    gnLobby: "Servidores de sala del emparejamiento",
    gnLobbyConn: "conectado en {n} ms",
    gnLobbyNone: "sin respuesta",
    gnLobbyDns: "nombre no encontrado",
    gnLobbyStream: "transferencia de {b} bytes en {s} s",
    gnLobbyCut: "transferencia cortada: {b} bytes en {s} s",
    gnLobbyNoAns: "la transferencia no respondió",
    gnLobbyNoStream: "transferencia no comprobada",
    gnLobbyUsed: "en uso",
    gnLobbyPick: "El emparejamiento del juego va a nuestro servidor de sala {host}.",
    gnLobbyRelic: "Ninguno de nuestros servidores de sala sirve: el juego habla directamente con Relic (sin el nuevo emparejamiento, con la búsqueda clásica).",
    gnLobbyOff: "El emparejamiento está desactivado: la sala del juego es la de Relic. La casilla está en la pestaña Complementos.",
    gnLobbyHow: "Servidores por orden; se usa el primero que responde en 2,5 s y supera la prueba de transferencia (más de 60000 de 64 KB en 4 s).",
  },
  fr: {
    lanTitle: "Réseau local",
    lanShare: "Télécharger Tevra depuis les autres launchers du réseau local et le partager avec eux (plus rapide ; chaque fichier est vérifié par rapport à la version signée)",
    mirror: "Miroir de téléchargement supplémentaire",
    netTitle: "Nos serveurs depuis cet ordinateur",
    netCheck: "Vérifier à nouveau",
    netFiles: "Téléchargements (mod et extensions)",
    netApi: "Ladder (chat, En ligne, salons, mises à jour du launcher)",
    netMoscow: "Moscou",
    netGermany: "Allemagne",
    netR2: "Cloudflare (stockage)",
    netMs: "{n} ms",
    netNone: "pas de réponse",
    netUsed: "utilisé",
    netWait: "Les serveurs n'ont pas encore été vérifiés.",
    netNoteDone: "Vérifiés au démarrage, puis de nouveau quand un serveur ne répond plus. Pas de ping : un petit téléchargement depuis chacun.",
    netNoteOld: "L'ordre du dernier démarrage ; la vérification est en cours.",
    mirrors: "Miroirs configurés : {n}",
    gnTitle: "Serveurs de jeu depuis cet ordinateur",
    gnCheck: "Vérifier",
    gnChecking: "Vérification… (10 à 20 s)",
    gnNote: "Vérifié selon les mêmes règles que celles des extensions pour choisir un serveur. Jamais pendant que le jeu tourne.",
    gnGame: "Le jeu est lancé : la vérification attend sa fermeture pour ne pas gêner la partie.",
    gnNever: "Pas encore vérifié.",
    gnNoneFound: "La dernière vérification n'a trouvé aucun de ces serveurs.",
    gnWhen: "vérifié à {time}",
    gnRelic: "Serveurs de jeu de Relic",
    gnRelicRelay: "Relais Relic",
    gnRelicApi: "API communautaire de Relic",
    gnClosed: "port fermé",
    gnSlowMs: "{n} ms — lent",
    gnStreamOk: "flux correct : {kb} Ko en {s} s",
    gnStreamCut: "flux coupé à {kb} Ko",
    gnRelicOk: "La connexion à Relic est bonne.",
    gnRelicBad: "La connexion à Relic a des problèmes : {why}. Les serveurs de relais peuvent aider.",
    gnRelicFwdOn: "La connexion à Relic a des problèmes : {why}. Le relais est activé.",
    gnRelicWait: "Les serveurs de Relic n'ont pas encore été vérifiés.",
    gnOwn: "Nos serveurs de jeu",
    gnFwd: "Serveurs de relais",
    gnTickOn: "extension activée",
    gnTickOff: "extension désactivée",
    gnTickNone: "pas d'extension",
    gnUdpMs: "UDP {n} ms",
    gnUdpNone: "pas de réponse UDP",
    gnBurst: "rafale {got}/{n}",
    gnBurstCut: "rafale {got}/{n}, les {tail} derniers perdus",
    gnTcpOk: "TCP correct ({kb} Ko)",
    gnTcpCut: "TCP coupé à {kb} Ko",
    gnTcpNone: "pas de TCP",
    gnNearest: "le plus proche",
    gnNotUsed: "non utilisé",
    gnOwnPick: "Notre matchmaking placerait votre partie sur : {node}.",
    gnOwnNone: "Aucun de nos serveurs n'est utilisable d'ici — les parties du matchmaking risquent de ne pas se connecter.",
    gnOwnOff: "Le matchmaking est désactivé. La case se trouve dans l'onglet Extensions.",
    gnOwnHow: "Les parties du matchmaking passent toujours par nos serveurs : le meilleur pour tous les joueurs, ou le plus proche de vous. Les autres salons sont des parties Relic.",
    gnFwdVia: "Les parties Relic passeraient par : {node}.",
    gnFwdNone: "Aucun serveur de relais n'est utilisable d'ici — les parties vont directement chez Relic.",
    gnFwdFit: "Utilisables pour le relais : {list}.",
    gnFwdOff: "Le relais est désactivé.",
    gnFwdNotNeeded: "Le relais est désactivé — inutile, la connexion à Relic est bonne.",
    gnTcpInfo: "Le jeu joint nos serveurs uniquement en UDP. Le TCP est indicatif : un arrêt vers 33 Ko signifie que la ligne coupe les connexions longues.",
    gnListLadder: "Liste des serveurs du ladder (signée), port UDP {port}.",
    gnListBuiltin: "Liste de serveurs intégrée (le ladder n'a pas répondu), port UDP {port}.",
    gnPoland: "Pologne",
    gnMoscow2: "Moscou 2",
    gnLobby: "Serveurs de salon du matchmaking",
    gnLobbyConn: "connecté en {n} ms",
    gnLobbyNone: "pas de réponse",
    gnLobbyDns: "nom introuvable",
    gnLobbyStream: "flux de {b} octets en {s} s",
    gnLobbyCut: "flux coupé : {b} octets en {s} s",
    gnLobbyNoAns: "le flux n'a pas répondu",
    gnLobbyNoStream: "flux non vérifié",
    gnLobbyUsed: "utilisé",
    gnLobbyPick: "Le matchmaking du jeu passe par notre serveur de salon {host}.",
    gnLobbyRelic: "Aucun de nos serveurs de salon n'est utilisable : le jeu parle directement à Relic (pas de nouveau matchmaking, recherche classique).",
    gnLobbyOff: "Le matchmaking est désactivé : le salon du jeu est celui de Relic. La case se trouve dans l'onglet Extensions.",
    gnLobbyHow: "Serveurs dans l'ordre ; le premier qui répond en 2,5 s et réussit le test de flux (60000+ sur 64 Ko en 4 s) est utilisé.",
  },
  de: {
    lanTitle: "Lokales Netzwerk",
    lanShare: "Tevra von anderen Launchern im lokalen Netzwerk laden und mit ihnen teilen (schneller; jede Datei wird gegen die signierte Version geprüft)",
    mirror: "Zusätzlicher Download-Mirror",
    netTitle: "Unsere Server von diesem Computer aus",
    netCheck: "Erneut prüfen",
    netFiles: "Downloads (Mod und Add-ons)",
    netApi: "Ladder (Chat, Online, Räume, Launcher-Updates)",
    netMoscow: "Moskau",
    netGermany: "Deutschland",
    netR2: "Cloudflare (Speicher)",
    netMs: "{n} ms",
    netNone: "keine Antwort",
    netUsed: "in Benutzung",
    netWait: "Die Server wurden noch nicht geprüft.",
    netNoteDone: "Beim Start geprüft und erneut, wenn ein Server nicht mehr antwortet. Kein Ping – ein kleiner Download von jedem.",
    netNoteOld: "Die Reihenfolge vom letzten Start; diese wird gerade geprüft.",
    mirrors: "Eingerichtete Mirrors: {n}",
    gnTitle: "Spielserver von diesem Computer aus",
    gnCheck: "Prüfen",
    gnChecking: "Wird geprüft… (10–20 s)",
    gnNote: "Geprüft nach denselben Regeln, mit denen die Add-ons einen Server wählen. Nie, während das Spiel läuft.",
    gnGame: "Das Spiel läuft: Die Prüfung wartet, bis es beendet ist, damit sie das Match nicht stört.",
    gnNever: "Noch nicht geprüft.",
    gnNoneFound: "Die letzte Prüfung hat keinen dieser Server gefunden.",
    gnWhen: "geprüft um {time}",
    gnRelic: "Relics Spielserver",
    gnRelicRelay: "Relic-Relay",
    gnRelicApi: "Relic-Community-API",
    gnClosed: "Port geschlossen",
    gnSlowMs: "{n} ms – langsam",
    gnStreamOk: "Datenstrom in Ordnung: {kb} KB in {s} s",
    gnStreamCut: "Datenstrom brach bei {kb} KB ab",
    gnRelicOk: "Die Verbindung zu Relic ist in Ordnung.",
    gnRelicBad: "Die Verbindung zu Relic hat Probleme: {why}. Weiterleitungsserver können helfen.",
    gnRelicFwdOn: "Die Verbindung zu Relic hat Probleme: {why}. Die Weiterleitung ist an.",
    gnRelicWait: "Relics Server wurden noch nicht geprüft.",
    gnOwn: "Unsere Spielserver",
    gnFwd: "Weiterleitungsserver",
    gnTickOn: "Add-on an",
    gnTickOff: "Add-on aus",
    gnTickNone: "kein Add-on",
    gnUdpMs: "UDP {n} ms",
    gnUdpNone: "keine UDP-Antwort",
    gnBurst: "Burst {got}/{n}",
    gnBurstCut: "Burst {got}/{n}, die letzten {tail} verloren",
    gnTcpOk: "TCP in Ordnung ({kb} KB)",
    gnTcpCut: "TCP brach bei {kb} KB ab",
    gnTcpNone: "kein TCP",
    gnNearest: "am nächsten",
    gnNotUsed: "nicht benutzt",
    gnOwnPick: "Unser Automatch würde dein Spiel hierhin legen: {node}.",
    gnOwnNone: "Keiner unserer Server ist von hier aus nutzbar – Automatch-Spiele kommen eventuell nicht zustande.",
    gnOwnOff: "Automatch ist aus. Das Häkchen ist im Tab Add-ons.",
    gnOwnHow: "Automatch-Spiele laufen immer über unsere Server: den besten für alle Spieler oder deinen nächstgelegenen. Andere Lobbys sind Relic-Spiele.",
    gnFwdVia: "Relic-Spiele würden über {node} laufen.",
    gnFwdNone: "Kein Weiterleitungsserver ist von hier aus nutzbar – die Spiele gehen direkt zu Relic.",
    gnFwdFit: "Für die Weiterleitung nutzbar: {list}.",
    gnFwdOff: "Die Weiterleitung ist aus.",
    gnFwdNotNeeded: "Die Weiterleitung ist aus – nicht nötig, die Verbindung zu Relic ist in Ordnung.",
    gnTcpInfo: "Das Spiel erreicht unsere Server nur über UDP. TCP dient zur Information: Ein Abbruch bei etwa 33 KB heißt, dass die Leitung lange Verbindungen kappt.",
    gnListLadder: "Serverliste der Ladder (signiert), UDP-Port {port}.",
    gnListBuiltin: "Eingebaute Serverliste (die Ladder hat nicht geantwortet), UDP-Port {port}.",
    gnPoland: "Polen",
    gnMoscow2: "Moskau 2",
    gnLobby: "Lobby-Server des Automatch",
    gnLobbyConn: "verbunden in {n} ms",
    gnLobbyNone: "keine Antwort",
    gnLobbyDns: "Name nicht gefunden",
    gnLobbyStream: "Datenstrom {b} Bytes in {s} s",
    gnLobbyCut: "Datenstrom abgebrochen: {b} Bytes in {s} s",
    gnLobbyNoAns: "Datenstrom ohne Antwort",
    gnLobbyNoStream: "Datenstrom nicht geprüft",
    gnLobbyUsed: "in Benutzung",
    gnLobbyPick: "Der Automatch des Spiels geht an unseren Lobby-Server {host}.",
    gnLobbyRelic: "Keiner unserer Lobby-Server ist nutzbar: Das Spiel spricht direkt mit Relic (kein neuer Automatch, die klassische Suche).",
    gnLobbyOff: "Automatch ist aus: Die Lobby des Spiels ist die von Relic. Das Häkchen ist im Tab Add-ons.",
    gnLobbyHow: "Server der Reihe nach; benutzt wird der erste, der innerhalb von 2,5 s antwortet und die Datenstrom-Prüfung besteht (60000+ von 64 KB in 4 s).",
  },
});

// Place names of the maker's hosts and relay addresses. Hosts under the storage provider's public
// bucket domain are its storage; any other host shows itself.
const NET_PLACE = {};
const NET_R2 = /\.r2\.dev$/i;
const GN_PLACE = {};
const RELIC_API_HOST = ''; // the publisher's API host is not shown: the probe does not report it

let GN = null;          // the last game-server report that was not skipped
let GN_BUSY = false;    // a game-server check runs
let GN_OPENED = false;  // the pane has been opened once
let NET_BUSY = false;   // a check of the launcher's servers runs

function netHost(base) { return String(base == null ? '' : base).replace(/^https?:\/\//i, '').split('/')[0]; }
function netPlace(host) {
  if (Object.prototype.hasOwnProperty.call(NET_PLACE, host)) return t(NET_PLACE[host]);
  if (NET_R2.test(host)) return t('netR2');
  return host;
}
function gnName(node) {
  if (!node) return '';
  if (Object.prototype.hasOwnProperty.call(GN_PLACE, node.ip)) return t(GN_PLACE[node.ip]);
  return String(node.name || node.ip || '');
}
function netBusy(btn, list, on) {
  btn.classList.toggle('busy', on);
  btn.setAttribute('aria-busy', on ? 'true' : 'false');
  list.classList.toggle('busy', on);
}
function num(n) { return Number(n) || 0; }

// One row: dot, place, host, information and an optional chip.
function netRow(cls, place, host, info, chip) {
  return html`<div class="net-r ${cls}"><i class="dot"></i><span>${place}</span><span class="net-h">${host}</span><span class="net-ms">${info}</span><span>${chip}</span></div>`;
}

function renderNet() {
  const list = $('netList');
  const r = NET_LAST && typeof NET_LAST === 'object' ? NET_LAST : {};
  const group = (key, part) => {
    const probes = part && Array.isArray(part.list) ? part.list.filter((p) => p && typeof p === 'object') : [];
    if (!probes.length) return '';
    return html`<div class="net-g"><div class="net-gh">${t(key)}</div>${probes.map((p, i) => {
      const ok = p.ms != null && isFinite(Number(p.ms));
      const host = netHost(p.base);
      return netRow(ok ? 'ok' : 'off', netPlace(host), host, ok ? t('netMs', { n: Math.round(Number(p.ms)) }) : t('netNone'),
        i === 0 && ok ? html`<span class="chip">${t('netUsed')}</span>` : '');
    })}</div>`;
  };
  const body = html`${group('netFiles', r.data)}${group('netApi', r.api)}`;
  list.innerHTML = String(body) ? body : html`<div class="note">${t('netWait')}</div>`;
  const checked = !!(r.data && r.data.checked && r.api && r.api.checked);
  $('netNote').textContent = NET_BUSY ? t('netChecking') : t(checked ? 'netNoteDone' : 'netNoteOld');
  $('netCheck').disabled = NET_BUSY;
  netBusy($('netCheck'), list, NET_BUSY);
}

async function netCheck() {
  NET_BUSY = true;
  renderNet();
  try { NET_LAST = await invoke('net_check'); } catch (e) { failToast(e); }
  NET_BUSY = false;
  if (S) render();
}

function compState(ids) {
  for (const id of ids) {
    const c = (S.components || []).find((x) => x && x.id === id);
    if (c) return c;
  }
  return null;
}
function tick(c) {
  if (!c) return html`<span class="chip">${t('gnTickNone')}</span>`;
  return c.enabled ? html`<span class="chip up">${t('gnTickOn')}</span>` : html`<span class="chip">${t('gnTickOff')}</span>`;
}
function gnHead(key, c) { return html`<div class="net-gh">${t(key)} ${c === undefined ? '' : tick(c)}</div>`; }
function gnSum(cls, text) { return html`<div class="gn-sum ${cls}">${text}</div>`; }
// A note where a group has no data: nothing while the game runs (the pane's note says it).
function gnEmpty(key) { return S.game_running ? '' : html`<div class="note">${t(key)}</div>`; }
// The note of a group without data: checking, nothing found by the last check, or no check yet
// (a check that found no server is not "not checked" beside its own "checked at").
function gnEmptyKey() { return GN_BUSY ? 'gnChecking' : GN ? 'gnNoneFound' : 'gnNever'; }
function seconds(ms) { return String(Math.round(num(ms) / 100) / 10); }

function gnRelicGroup() {
  const relic = (GN && GN.relic && Array.isArray(GN.relic.relays_ms)) ? GN.relic : (FWD_LAST && Array.isArray(FWD_LAST.relays_ms) ? FWD_LAST : null);
  if (!relic) return html`<div class="net-g">${gnHead('gnRelic')}${gnEmpty('gnRelicWait')}</div>`;
  const relays = Array.isArray(relic.relays) ? relic.relays : [];
  const rows = relic.relays_ms.map((ms, i) => {
    const n = num(ms);
    if (n < 0) return netRow('bad', t('gnRelicRelay'), relays[i] || '', t('gnClosed'), '');
    if (n > 200) return netRow('warn', t('gnRelicRelay'), relays[i] || '', t('gnSlowMs', { n }), '');
    return netRow('ok', t('gnRelicRelay'), relays[i] || '', t('netMs', { n }), '');
  });
  rows.push(relic.stream_ok
    ? netRow('ok', t('gnRelicApi'), RELIC_API_HOST, t('gnStreamOk', { kb: num(relic.stream_kb), s: num(relic.stream_s) }), '')
    : netRow('bad', t('gnRelicApi'), RELIC_API_HOST, t('gnStreamCut', { kb: num(relic.stream_kb) }), ''));
  const fwd = compState(['relay_fwd']);
  let sum;
  if (!relic.problem) sum = gnSum('ok', t('gnRelicOk'));
  else if (fwd && fwd.enabled) sum = gnSum('warn', t('gnRelicFwdOn', { why: relicWhy(relic) }));
  else sum = gnSum('bad', t('gnRelicBad', { why: relicWhy(relic) }));
  return html`<div class="net-g">${gnHead('gnRelic')}${rows}${sum}</div>`;
}

function gnNodes() { return GN && Array.isArray(GN.nodes) ? GN.nodes.filter((n) => n && typeof n === 'object') : []; }

function gnOwnGroup() {
  const c = compState(['relay_r2', 'automatch']);
  const nodes = gnNodes();
  if (!nodes.length) return html`<div class="net-g">${gnHead('gnOwn', c)}${gnEmpty(gnEmptyKey())}</div>`;
  const rows = nodes.map((n) => {
    const udp = n.udp || {};
    const tcp = n.tcp || {};
    const answered = udp.ms != null && num(udp.ms) >= 0;
    const info = [answered ? t('gnUdpMs', { n: num(udp.ms) }) : t('gnUdpNone')];
    if (answered) info.push(udp.usable ? t('gnBurst', { got: num(udp.got), n: num(udp.n) }) : t('gnBurstCut', { got: num(udp.got), n: num(udp.n), tail: num(udp.tail) }));
    info.push(tcp.state === 'ok' ? t('gnTcpOk', { kb: num(tcp.kb) }) : tcp.state === 'cut' ? t('gnTcpCut', { kb: num(tcp.kb) }) : t('gnTcpNone'));
    let chip = '';
    if (n.ip === GN.nearest) chip = html`<span class="chip up">${t('gnNearest')}</span>`;
    else if (!udp.usable) chip = html`<span class="chip off">${t('gnNotUsed')}</span>`;
    // The node-quality line of a relay marked for this player, when that script is loaded.
    const mark = ask('nodeq', 'mark', n.ip) ?? '';
    return html`${netRow(udp.usable ? 'ok' : answered ? 'warn' : 'bad', gnName(n), n.ip || '', info.join(' · '), chip)}${mark}`;
  });
  let sum = '';
  if (c) {
    if (!c.enabled) sum = gnSum('na', t('gnOwnOff'));
    else {
      const notUsed = (n) => viewsCall('nodeNotUsed', n);
      const nearest = nodes.find((n) => n.ip === GN.nearest) || null;
      let pick = nearest;
      if (nearest && notUsed(nearest)) {
        const other = nodes.filter((n) => n.udp && n.udp.usable && !notUsed(n)).sort((a, b) => num(a.udp.ms) - num(b.udp.ms))[0];
        if (other) pick = other;
      }
      sum = pick ? gnSum('ok', t('gnOwnPick', { node: gnName(pick) })) : gnSum('bad', t('gnOwnNone'));
    }
  }
  const notes = html`<div class="note">${t('gnOwnHow')} ${t('gnTcpInfo')}</div><div class="note">${t(GN.list === 'ladder' ? 'gnListLadder' : 'gnListBuiltin', { port: GN.port == null ? '' : GN.port })}</div>`;
  return html`<div class="net-g">${gnHead('gnOwn', c)}${rows}${sum}${notes}</div>`;
}

function gnLobbyGroup() {
  const c = compState(['ownlobby', 'automatch']);
  const servers = GN && GN.lobby && Array.isArray(GN.lobby.servers) ? GN.lobby.servers.filter((x) => x && typeof x === 'object') : [];
  if (!servers.length) return html`<div class="net-g">${gnHead('gnLobby', c)}${gnEmpty(gnEmptyKey())}</div>`;
  const pick = GN.lobby.pick;
  const rows = servers.map((sv, i) => {
    const place = String(sv.host || '') + ':' + String(sv.port == null ? '' : sv.port);
    const host = sv.ip && sv.ip !== sv.host ? sv.ip : '';
    const connected = sv.state !== 'dns' && sv.state !== 'none';
    const info = [sv.state === 'dns' ? t('gnLobbyDns') : sv.state === 'none' ? t('gnLobbyNone') : t('gnLobbyConn', { n: num(sv.connect_ms) })];
    if (connected) {
      const s = seconds(sv.stream_ms);
      if (sv.stream === false) info.push(t('gnLobbyNoStream'));
      else if (sv.state === 'ok') info.push(t('gnLobbyStream', { b: num(sv.bytes), s }));
      else if (sv.state === 'cut') info.push(t('gnLobbyCut', { b: num(sv.bytes), s }));
      else info.push(t('gnLobbyNoAns'));
    }
    let chip = '';
    if (i === pick) chip = html`<span class="chip up">${t('gnLobbyUsed')}</span>`;
    else if (sv.state !== 'ok') chip = html`<span class="chip off">${t('gnNotUsed')}</span>`;
    return netRow(sv.state === 'ok' ? 'ok' : connected ? 'warn' : 'bad', place, host, info.join(' · '), chip);
  });
  let sum = '';
  if (c) {
    const picked = pick != null ? servers[pick] : null;
    if (!c.enabled) sum = gnSum('na', t('gnLobbyOff'));
    else if (picked) sum = gnSum('ok', t('gnLobbyPick', { host: String(picked.host || '') + ':' + String(picked.port == null ? '' : picked.port) }));
    else sum = gnSum('bad', t('gnLobbyRelic'));
  }
  return html`<div class="net-g">${gnHead('gnLobby', c)}${rows}${sum}<div class="note">${t('gnLobbyHow')}</div></div>`;
}

function gnFwdGroup() {
  const c = compState(['relay_fwd']);
  const nodes = gnNodes();
  if (!nodes.length) return html`<div class="net-g">${gnHead('gnFwd', c)}${gnEmpty(gnEmptyKey())}</div>`;
  if (!c) return html`<div class="net-g">${gnHead('gnFwd', c)}</div>`;
  const usable = nodes.filter((n) => n.udp && n.udp.usable);
  const parts = [];
  if (usable.length) parts.push(gnSum(c.enabled ? 'ok' : 'na', t('gnFwdFit', { list: usable.map(gnName).join(', ') })));
  const nearest = nodes.find((n) => n.ip === GN.nearest) || null;
  const relic = (GN.relic && Array.isArray(GN.relic.relays_ms)) ? GN.relic : FWD_LAST;
  if (c.enabled) parts.push(nearest ? gnSum('ok', t('gnFwdVia', { node: gnName(nearest) })) : gnSum('bad', t('gnFwdNone')));
  else if (relic && relic.problem) {
    parts.push(nearest
      ? html`<div class="gn-sum warn">${t('gnFwdOff')} <button class="btn small gold" id="gnFwdOn"${(S.busy || S.game_running) && ' disabled'}>${t('fwdOn')}</button></div>`
      : gnSum('bad', t('gnFwdNone')));
  } else parts.push(gnSum('na', relic ? t('gnFwdNotNeeded') : t('gnFwdOff')));
  return html`<div class="net-g">${gnHead('gnFwd', c)}${parts}</div>`;
}

function renderGameNet() {
  if (!S) return;
  const list = $('gnList');
  list.innerHTML = html`${gnRelicGroup()}${gnOwnGroup()}${gnLobbyGroup()}${gnFwdGroup()}`;
  const btn = $('gnCheck');
  btn.disabled = !!(GN_BUSY || S.game_running);
  netBusy(btn, list, GN_BUSY);
  $('gnNote').textContent = t(S.game_running ? 'gnGame' : GN_BUSY ? 'gnChecking' : 'gnNote');
  let when = '';
  if (GN && GN.ts) {
    const d = new Date(num(GN.ts) * 1000);
    when = t('gnWhen', { time: String(d.getHours()).padStart(2, '0') + ':' + String(d.getMinutes()).padStart(2, '0') });
  }
  $('gnWhen').textContent = when;
}

async function gameNetCheck() {
  if (GN_BUSY || !S || S.game_running) { renderGameNet(); return; }
  GN_BUSY = true;
  renderGameNet();
  try {
    const r = await invoke('game_net_check');
    if (r && !r.skipped) {
      GN = r;
      if (r.relic && Array.isArray(r.relic.relays_ms)) { FWD = r.relic; FWD_LAST = r.relic; }
    }
  } catch (e) { failToast(e); }
  GN_BUSY = false;
  if (S) render();
}

function renderNetPane() {
  renderNet();
  renderGameNet();
  const mirror = $('mirror');
  if (document.activeElement !== mirror) mirror.value = S.extra_mirror || '';
  $('mirrorInfo').textContent = t('mirrors', { n: num(S.mirror_count) });
  $('lanShare').checked = S.lan_share !== false;
}

function bindNetPane() {
  $('netCheck').addEventListener('click', netCheck);
  $('gnCheck').addEventListener('click', gameNetCheck);
  $('gnList').addEventListener('click', (e) => { if (e.target.closest('#gnFwdOn')) fwdTurnOn(); });
  $('saveMirror').addEventListener('click', () => {
    invoke('set_setting', { key: 'extra_mirror', value: $('mirror').value.trim() }).then(() => refresh(), () => {}).catch(() => {});
  });
  $('lanShare').addEventListener('change', (e) => saveSetting('lan_share', e.target.checked));
}

registerView('network', {
  bind: bindNetPane,
  render: renderNetPane,
  paneShown(id) {
    if (id !== 'setNet' || GN_OPENED) return;
    GN_OPENED = true;
    if (!GN) gameNetCheck();
  },
});
